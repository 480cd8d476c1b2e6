// Standard input, output and error, made sure of before a program opens
// anything: a closed one would otherwise be the next descriptor handed out,
// and a message or a listing would be written into that file.
#pragma once

namespace common {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, and
// /dev/full on a closed 1: what a run writes on standard output then fails
// and is reported, as cat's would be, while a run that writes nothing there
// goes on. False when that cannot be done.
bool openstdfds();

}  // namespace common

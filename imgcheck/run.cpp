// The command line and the run over the images: options, and for each
// image the open, the shared lock, the one read of the directory and the
// fstat for its size, then the report or the names.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/io.h"
#include "common/messages.h"
#include "common/sameinode.h"
#include "common/spool.h"
#include "imgcheck/check.h"

namespace check {

using namespace diskimage;

namespace {

// An image that cannot be checked: the message names it, and the slice
// where it has one; the image's status.
Status cannot(Check& c, const char* fmt)
{
	common::fatal(c.err, fmt, c.image, c.slice);
	return failed;
}

// The size of an image that is no regular file, whose st_size says
// nothing: a block device's end, or what a pipe, a FIFO or a character
// device holds, read to its end (a stream that never ends, as /dev/zero,
// is taken as one byte longer than the format's disk). dirbytes have been
// read from its start.
long long streamsize(Check& c, const struct stat& st, long dirbytes)
{
	if (S_ISBLK(st.st_mode))
		return lseek(c.fd, 0, SEEK_END);
	const Format& f = *c.lay.format;
	const long long most = (f.slice != 0 ? f.slice : f.size) + 1;
	long long size = dirbytes;
	while (size < most) {
		const long want = long(std::min<long long>(most - size, (long long)c.scratch.size()));
		const long k = common::readsome(c.fd, c.scratch.data(), want);
		if (k <= 0)
			break;
		size += k;
	}
	return size;
}

// A format the image is not: said as the judgement words it, but for a
// slice without a directory under -s all, which is counted.
Status sayrefusal(Check& c)
{
	if (!(c.allslices && c.nodirectory))
		common::fatal(c.err, "%s", c.refusal.data());
	return failed;
}

// Reads the directory and the size under the shared lock (checkimage takes
// it), which keeps out any imgferry run that changes the image: what is
// read is never half done.
Status load(Check& c)
{
	struct stat st;
	if (fstat(c.fd, &st) != 0)
		return cannot(c, msg::dirread);
	// -f auto judges what a pipe or a character device holds as a regular
	// file's bytes: they are read whole, and checked from the file that
	// holds them.
	if (c.format == nullptr && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
		const int s = common::spoolover(c.fd, st, streamlimit(c.sliced ? c.slice : -1), c.scratch.data(),
						long(c.scratch.size()));
		if (s < 0)
			return cannot(c, msg::dirread);
		c.fd = s;
	}
	c.size = st.st_size;
	lookat(c.fd, st, c.file);
	const Refusal r = judgement(c.file,
				    {.file = c.image,
				     .format = c.format,
				     .slice = c.slice,
				     .sliced = c.sliced,
				     .named = c.named,
				     .def = &c.def,
				     .scratch = &c.scratch,
				     .dir = &c.dirbuf,
				     .why = &c.refusal},
				    c.lay);
	c.nodirectory = r == Refusal::notdirectory || r == Refusal::shortdir;
	// A container's directory in sectors that cannot be read is damage of
	// the disk to report, as the sectors' findings say it.
	c.dirunreadable = r == Refusal::unreadable && listssectors(c.file.medium);
	c.otherformat = false;
	if (c.dirunreadable)
		return clean;
	if (r == Refusal::unreadable)
		return cannot(c, msg::dirread);
	// A slice cut short before its directory's end holds none: under -s
	// all, the card's end.
	if (r == Refusal::shortdir)
		return c.allslices ? failed : cannot(c, msg::dirshort);
	// A stream's length is known once it is read to its end.
	if (!S_ISREG(st.st_mode) && (r == Refusal::none || r == Refusal::notdata))
		c.size = streamsize(c, st, c.lay.dirbytes);
	// Data is told apart from another format as a finding of its own.
	c.otherformat = r == Refusal::notdata;
	if (c.otherformat)
		plainfits(c.file, *c.lay.format, c.slice, c.scratch, c.fits.data(), int(c.fits.size()));
	return r == Refusal::none || c.otherformat ? clean : sayrefusal(c);
}

Status checkimage(Check& c, const char* name)
{
	c.image = name;
	common::Wait wait = common::waitfor(c.lockwait);
	c.fd = common::openlocked(name, O_RDONLY, false, wait, c.err);
	if (c.fd == -2)
		return failed;
	if (c.fd < 0)
		return cannot(c, common::diskin);
	const Status s = load(c);
	if (s == clean && !c.otherformat && !c.dirunreadable) {
		groupfiles(c);
		if (!c.names)
			readheads(c);
	}
	close(c.fd);
	c.fd = -1;
	return s;
}

// A report written into an image would change it: standard output must be
// none of the images named.
bool outputapart(const Check& c, char** images, int n)
{
	struct stat out, st;
	if (fstat(fileno(c.out), &out) != 0 || !S_ISREG(out.st_mode))
		return true;
	for (int k = 0; k < n; k++)
		if (stat(images[k], &st) == 0 && common::sameinode(st, out))
			return false;
	return true;
}

// The options, and the index of the first image; false after the message.
bool parse(Check& c, int argc, char* argv[], int& first)
{
	c.image = "";
	c.format = &dataformat;
	if (argc < 1)
		return common::fatal(c.err, msg::usage);
	opterr = 0;
	optind = 0;  // starts getopt afresh for a second run in one process
	const char* formatname = nullptr;
	const char* slicetext = nullptr;
	// "+": the options end at the first image, as they do for imgferry.
	for (int ch; (ch = getopt(argc, argv, "+1f:s:u:")) != -1;) {
		switch (ch) {
		case '1': c.names = true; break;
		case 'f': formatname = optarg; break;
		case 's': slicetext = optarg; break;
		case 'u':
			// As imgferry reads -u: leading digits, and the low 8 bits.
			c.user = static_cast<unsigned char>(std::strtol(optarg, nullptr, 10));
			break;
		default: return common::fatal(c.err, msg::usage);
		}
	}
	c.named = formatname != nullptr;
	c.sliced = slicetext != nullptr;
	const bool guess = c.named && std::strcmp(formatname, autoname) == 0;
	if (guess)
		c.format = nullptr;
	else if (c.named && (c.format = findformat(formatname, c.def, c.refusal)) == nullptr)
		return common::fatal(c.err, "%s", c.refusal.data());
	c.allslices = c.sliced && std::strcmp(slicetext, "all") == 0;
	// Every slice of a format named, in a report (-1's names would not say
	// whose they are).
	if (c.allslices && (guess || c.names))
		return common::fatal(c.err, msg::usage);
	if (c.sliced && !c.allslices && (c.slice = slicenumber(slicetext)) < 0)
		return common::fatal(c.err, common::badslice);
	if (c.sliced && !guess && c.format->slice == 0)
		return common::fatal(c.err, common::noslices, c.format->name);
	first = optind;
	return true;
}

}  // namespace

// The name with the bytes that a terminal would act on written as \xHH.
void heading(Check& c, const char* name, bool header1, bool& reported)
{
	if (reported)
		std::putc('\n', c.out);
	reported = true;
	if (!header1)
		return;
	for (auto p = reinterpret_cast<const unsigned char*>(name); *p != '\0'; p++) {
		if (*p >= 0x20 && *p <= 0x7E)
			std::putc(*p, c.out);
		else
			std::fprintf(c.out, "\\x%02X", *p);
	}
	std::fputs(":\n", c.out);
}

Status checkone(Check& c, const char* name, bool header1, bool& reported)
{
	if (checkimage(c, name) == failed)
		return failed;
	c.problem = false;
	// What the wrong format would report is no report of the disk, nor a
	// directory that cannot be read.
	if (c.otherformat || c.dirunreadable) {
		if (!c.names)
			heading(c, name, header1, reported);
		if (c.otherformat)
			otherformat(c, !c.names);
		else
			unreadable(c, !c.names);
		return damaged;
	}
	if (c.names) {
		names(c);
		// Damage still counts, though the names say nothing of it.
		findings(c, false);
	} else {
		heading(c, name, header1, reported);
		if (c.format == nullptr || c.allslices)
			formatline(c);
		report(c);
		headers(c);
		findings(c, true);
	}
	return c.problem ? damaged : clean;
}

int run(Check& c, int argc, char* argv[], FILE* out, FILE* err)
{
	c.out = out;
	c.err = err;
	c.def.notice = common::notice;
	c.def.noticectx = err;
	int first = 0;
	if (!parse(c, argc, argv, first))
		return failed;
	static char drive[] = "DRIVEH";
	char* fallback[] = {drive};
	char** images = first < argc ? argv + first : fallback;
	const int n = first < argc ? argc - first : 1;
	if (!outputapart(c, images, n))
		return cannot(c, common::stdoutwrite);
	int status = clean;
	bool reported = false;
	for (int k = 0; k < n; k++)
		status = std::max<int>(status, c.allslices ? eachslice(c, images[k], n > 1, reported)
							   : checkone(c, images[k], n > 1, reported));
	if (std::fflush(c.out) != 0 || std::ferror(c.out))
		return cannot(c, common::stdoutwrite);
	return status;
}

}  // namespace check

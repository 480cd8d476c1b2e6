// The command line and the run over one image: options, checks, the -o
// output, the work on each file argument, and the end.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "common/messages.h"
#include "imgferry/ferry.h"

namespace ferry {

using namespace diskimage;

bool usage(Ferry& f)
{
	return common::fatal(f.err, msg::usage);
}

namespace {

// Parses the options, and the index of the first file argument; false
// after the usage message.
bool parse(Ferry& f, int argc, char* argv[], int& first)
{
	int i = 1;
	for (; i < argc && argv[i][0] == '-'; i++) {
		const char* a = argv[i];
		const char** value = nullptr;
		switch (a[1]) {
		case 'b': f.binary = true; break;
		case 'e': f.erase = true; break;
		case 'l': f.list = true; break;
		case 'v': f.verbose = true; break;
		case 'w': f.write = true; break;
		case 'a': value = &f.attrtext; break;
		case 'H': f.headless = true; break;
		case 'A': value = &f.headtext; break;
		case 'd': value = &f.disk; break;
		case 'f': value = &f.formatname; break;
		case 'n': value = &f.newname; break;
		case 'o': value = &f.outname; break;
		case 's': value = &f.slicetext; break;
		case 'u': value = &f.usertext; break;
		default: return usage(f);  // a bare "-" included
		}
		if (value == nullptr)
			continue;
		if (a[2] != '\0')
			*value = a + 2;
		else if (i + 1 < argc)
			*value = argv[++i];
		else
			return usage(f);
	}
	first = i;
	return true;
}

Mode modeof(const Ferry& f)
{
	if (f.newname != nullptr)
		return Mode::rename;
	if (f.attrtext != nullptr)
		return Mode::attributes;
	if (f.list)
		return Mode::list;
	if (f.write)
		return f.erase ? Mode::replace : Mode::insert;
	return f.erase ? Mode::erase : Mode::extract;
}

// At most one host file is open at a time (-o excludes -w and -e), and it
// uses the run's own buffer: an inserted file is read into it a buffer at
// a time, so its stream needs none (and no heap for one).
FILE* openhost(const char* name, const char* mode)
{
	FILE* fp = std::fopen(name, mode);
	if (fp != nullptr)
		std::setvbuf(fp, nullptr, _IONBF, 0);
	return fp;
}

// An output is written into a temporary file beside it, which replaces it
// once complete (common/replace.h): a run that fails leaves it as it was.
FILE* openoutput(Ferry& f, const char* name)
{
	if (!common::findtarget(f.output, name) || (f.output.exists && isimagefile(f, f.output.old)))
		return nullptr;
	const int fd = common::opentarget(f.output, "imgferry");
	if (fd < 0)
		return nullptr;
	FILE* fp = fdopen(fd, f.binary ? "wb" : "w");
	if (fp == nullptr) {
		close(fd);
		return nullptr;  // run() removes the temporary file
	}
	// Bytes go out a run at a time: a binary output needs no buffer to
	// gather them, and one would only copy them.
	if (f.binary)
		std::setvbuf(fp, nullptr, _IONBF, 0);
	else
		std::setvbuf(fp, f.hostbuf.data(), _IOFBF, f.hostbuf.size());
	return fp;
}

// Says where the output went wrong, if it did.
bool checkoutput(Ferry& f, FILE* out, const char* name)
{
	if (std::fflush(out) == 0 && !std::ferror(out))
		return true;
	if (out == f.out)
		return common::fatal(f.err, common::stdoutwrite);
	return common::fatal(f.err, common::cantwrite, name);
}

// Closes an output and forgets it, a temporary file put in the target's
// place with all the old file had; false when anything written to it was
// lost or it could not take the target's place.
bool closeoutput(Ferry& f, FILE*& fp)
{
	FILE* o = fp;
	fp = nullptr;
	return common::finish(f.output, o) == common::Step::done;
}

}  // namespace

bool extractto(Ferry& f, const char* host)
{
	FILE* out = f.ofp;
	if (out == nullptr) {
		f.host = openoutput(f, host);
		if (f.host == nullptr)
			return common::fatal(f.err, msg::openout, host);
		out = f.host;
	}
	if (!extractfile(f, out))
		return false;
	if (f.host != nullptr)
		return closeoutput(f, f.host) || common::fatal(f.err, common::cantwrite, host);
	return checkoutput(f, out, f.outname);
}

namespace {

bool extract(Ferry& f, bool found)
{
	if (!found) {
		common::warn(f.err, msg::notexist, f.arg);
		return true;
	}
	return extractto(f, f.arg);
}

bool insert(Ferry& f, bool found)
{
	if (found && f.mode == Mode::insert) {
		common::warn(f.err, msg::exist, f.arg);
		return true;
	}
	f.host = openhost(f.arg, f.binary ? "rb" : "rt");
	// The image read into itself would fill every free block.
	if (f.host == nullptr || isimage(f, fileno(f.host)))
		return common::fatal(f.err, msg::openin, f.arg);
	if (f.mode == Mode::replace) {
		keepold(f, f.namekey);
		erasefile(f, f.namekey);
	}
	if (!insertfile(f, f.host))
		return false;
	if (f.mode == Mode::replace && found)
		givekept(f, f.namekey);
	std::fclose(f.host);
	f.host = nullptr;
	return true;
}

bool handle(Ferry& f, const char* arg)
{
	f.arg = arg;
	if (f.verbose)
		common::warn(f.err, "%s\n", arg);
	if (wild(arg) && (f.mode == Mode::extract || f.mode == Mode::erase || f.mode == Mode::attributes))
		return handlematches(f);
	makekey(f.namekey, arg, f.user);
	const bool found = findname(f, f.namekey);
	switch (f.mode) {
	case Mode::extract: return extract(f, found);
	case Mode::erase:
	case Mode::attributes:
		if (!found)
			common::warn(f.err, msg::notexist, arg);
		else if (f.mode == Mode::attributes)
			setattributes(f, f.namekey);
		else {
			erasefile(f, f.namekey);
			erasepasswords(f, f.namekey);
		}
		return true;
	case Mode::insert:
	case Mode::replace: return insert(f, found);
	case Mode::rename: return renamefile(f, found);
	case Mode::list: break;
	}
	return true;
}

// -H goes with an extraction, -A with an insertion, which it makes binary.
bool checkheads(Ferry& f)
{
	const bool inserts = f.mode == Mode::insert || f.mode == Mode::replace;
	if ((f.headless && f.mode != Mode::extract) || (f.headtext != nullptr && !inserts))
		return usage(f);
	if (f.headtext == nullptr)
		return true;
	f.binary = true;
	return parsehead(f.headtext, f.head) || common::fatal(f.err, msg::badhead, f.headtext);
}

// The settings' rules: the exclusions, file arguments outside list mode,
// a user number that an entry can hold, and -n's new name.
bool checksettings(Ferry& f, int first, int argc)
{
	f.mode = modeof(f);
	const int modes = (f.write || f.erase) + f.list + (f.outname != nullptr);
	if (f.newname != nullptr && (modes > 0 || f.attrtext != nullptr))
		return common::fatal(f.err, msg::renameexclusive);
	if (f.attrtext != nullptr && modes > 0)
		return common::fatal(f.err, msg::attrexclusive);
	if (modes > 1)
		return common::fatal(f.err, msg::exclusive);
	if (f.attrtext != nullptr && !parseattributes(f))
		return usage(f);
	f.user = std::strtol(f.usertext, nullptr, 10);
	if ((first >= argc && f.mode != Mode::list) || (f.mode == Mode::rename && argc - first != 1))
		return usage(f);
	if (!checkheads(f))
		return false;
	// 0xE5 in the user byte would make every erased entry look like a file.
	if (f.mode != Mode::list && static_cast<unsigned char>(f.user) == erased)
		return common::fatal(f.err, msg::baduser, f.usertext);
	return f.mode != Mode::rename || parsenewname(f);
}

// Before any file is touched: a format that cannot be had ends the run.
// Under -f auto the image itself names it, once it is open.
bool chooseformat(Ferry& f)
{
	const char* name = f.formatname != nullptr ? f.formatname : dataformat.name;
	const bool guess = std::strcmp(name, autoname) == 0;
	if (!guess) {
		const diskimage::Format* fmt = diskimage::findformat(name, f.def, f.why);
		if (fmt == nullptr)
			return common::fatal(f.err, "%s", f.why.data());
		f.lay = diskimage::layout(*fmt);
	}
	if (f.slicetext == nullptr)
		return true;
	if ((f.slice = slicenumber(f.slicetext)) < 0)
		return common::fatal(f.err, common::badslice);
	return guess || f.lay.format->slice != 0 || common::fatal(f.err, common::noslices, f.lay.format->name);
}

// The -o output, before the image: a run that cannot write its output
// reads nothing.
bool openoutputs(Ferry& f)
{
	if (f.outname == nullptr)
		return true;
	f.ofp = std::strcmp(f.outname, "-") == 0 ? f.out : openoutput(f, f.outname);
	return f.ofp != nullptr || common::fatal(f.err, msg::openout, f.outname);
}

// List mode, once the image is open.
bool list(Ferry& f)
{
	if (isimage(f, fileno(f.out)))
		return common::fatal(f.err, common::stdoutwrite);
	listdir(f, f.usertext[0] != '\0', f.user);
	return checkoutput(f, f.out, nullptr);
}

// Every file argument in turn, then the directory written back where the
// mode changes it, and every output closed.
bool handleall(Ferry& f, int first, int argc, char* argv[])
{
	// On a CP/M 3 directory users 16 to 33 are its password entries, its
	// label and its stamps: no file of theirs is read, made or changed.
	const auto u = static_cast<unsigned char>(f.user);
	if (!fileuser(f.cpm3, u))
		return common::fatal(f.err, msg::baduser, f.usertext);
	if (f.cpm3.on && (f.mode == Mode::insert || f.mode == Mode::replace))
		f.now = clock();
	diskimage::markblocks(f.lay, f.dirbuf, f.block);
	if (f.mode != Mode::extract && listssectors(f.file.medium) && (!writable(f) || (f.anew && !startanew(f))))
		return false;
	for (int i = first; i < argc; i++)
		if (!handle(f, argv[i]))
			return false;
	if (f.mode != Mode::extract && !writedir(f))
		return false;
	if (!closeimage(f))
		return false;
	// Standard output as -o - was checked after each file.
	if (f.ofp != nullptr && f.ofp != f.out && !closeoutput(f, f.ofp))
		return common::fatal(f.err, common::cantwrite, f.outname);
	return true;
}

bool work(Ferry& f, int argc, char* argv[])
{
	int first = 0;
	if (!parse(f, argc, argv, first) || !checksettings(f, first, argc) || !chooseformat(f) || !openoutputs(f) ||
	    !openimage(f))
		return false;
	// Standard output may have been sent into the image by the shell.
	if (f.ofp == f.out && f.ofp != nullptr && isimage(f, fileno(f.out)))
		return common::fatal(f.err, msg::openout, f.outname);
	return f.mode == Mode::list ? list(f) : handleall(f, first, argc, argv);
}

}  // namespace

int run(Ferry& f, int argc, char* argv[], FILE* out, FILE* err)
{
	f.out = out;
	f.err = err;
	f.disk = "DRIVEH";
	f.usertext = "";
	f.arg = "";
	f.fd = f.lockfd = f.heldfd = -1;
	f.def.notice = common::notice;
	f.def.noticectx = err;
	const bool ok = work(f, argc, argv);
	// After a fatal error every output is as it was: what was written so
	// far goes with the temporary file (a device or a FIFO keeps it).
	if (f.host != nullptr)
		std::fclose(f.host);
	if (f.ofp != nullptr && f.ofp != f.out)
		std::fclose(f.ofp);
	common::discard(f.output);
	if (f.fd >= 0)
		close(f.fd);
	if (f.lockfd >= 0)
		close(f.lockfd);
	if (f.heldfd >= 0)
		close(f.heldfd);
	f.host = f.ofp = nullptr;
	f.fd = f.lockfd = f.heldfd = -1;
	return ok && !f.incomplete ? 0 : 1;
}

}  // namespace ferry

// Test harness: the programs' run() in-process, and a sandbox for running the built programs.
#include "harness.h"

#include "imgblank/blank.h"
#include "imgcheck/check.h"
#include "imgdisk/disk.h"
#include "imgferry/ferry.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// mkdtemp replaces the six X's in place, so the template must be a string of its own that can be
// written to. The captured streams go in top and the programs run in work below it, so stdout and
// stderr do not turn up in files() or snapshot().
Sandbox::Sandbox()
{
	std::string tmpl = (fs::temp_directory_path() / "ferrytest.XXXXXX").string();
	if (mkdtemp(tmpl.data()) == nullptr)
		throw std::runtime_error("mkdtemp failed");
	top = tmpl;
	dir = top / "work";
	fs::create_directory(dir);
}

Sandbox::~Sandbox()
{
	// The error_code forms keep a failed cleanup from throwing out of the destructor.
	std::error_code ec;
	// A test may have taken a file's or a folder's permissions away.
	fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
	fs::remove_all(top, ec);
}

// The whole file, or nothing when it cannot be read: in one read, as the
// images of slices are megabytes.
template <class Buffer>
static Buffer slurp(const fs::path& p)
{
	std::error_code ec;
	const auto n = fs::file_size(p, ec);
	if (ec)
		return {};
	Buffer b(n, 0);
	std::ifstream in(p, std::ios::binary);
	in.read(reinterpret_cast<char*>(b.data()), std::streamsize(n));
	// Keeps what was really read: a file that shrank after file_size(), or that cannot be opened,
	// gives a shorter or empty buffer instead of trailing zeros.
	b.resize(size_t(in.gcount()));
	return b;
}

// The argument array points into argv's own strings, which live until the exec in the child.
// Failures in the child cannot throw back to the test, so they come out as exit statuses through
// reap().
pid_t spawn(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& out, const fs::path& err)
{
	std::vector<char*> args;
	for (const std::string& a : argv)
		args.push_back(const_cast<char*>(a.c_str()));
	args.push_back(nullptr);
	std::fflush(nullptr);
	const pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error("fork failed");
	if (pid == 0) {
		// An ignored signal stays ignored across exec, so the defaults must be set here, in the
		// child.
		for (const int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ})
			std::signal(sig, SIG_DFL);
		const int in = open("/dev/null", O_RDONLY);
		// The outputs are opened before chdir, so a relative out or err is taken from this
		// process's working directory, not from dir.
		const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		// 126 says the setup failed and 127 below that the program could not be started, as a
		// shell has it; unprivileged() relies on both. _exit leaves out the exit handlers and
		// stdio buffers copied from the test process.
		if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0)
			_exit(126);
		dup2(in, 0);
		dup2(o, 1);
		dup2(e, 2);
		execvp(args[0], args.data());
		_exit(127);
	}
	return pid;
}

// A run ended by SIGTERM, signal 15, gives 143.
int reap(pid_t pid)
{
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Only the pointer name is kept, so the string must outlive the object. The old value is copied,
// as setenv may invalidate what getenv returned; an empty old_ means the variable was unset, which
// differs from set to "".
Env::Env(const char* name, const char* value) : name_(name)
{
	if (const char* old = std::getenv(name))
		old_ = old;
	if (value != nullptr)
		setenv(name, value, 1);
	else
		unsetenv(name);
}

Env::~Env()
{
	if (old_)
		setenv(name_, old_->c_str(), 1);
	else
		unsetenv(name_);
}

// The old directory is taken before the change. If the change throws, the destructor does not run,
// and there is nothing to put back.
WorkingDir::WorkingDir(const fs::path& dir) : old(fs::current_path())
{
	fs::current_path(dir);
}

WorkingDir::~WorkingDir()
{
	std::error_code ec;
	fs::current_path(old, ec);
}

Result Sandbox::run(const std::vector<std::string>& argv)
{
	// Both files are truncated by the next run, so the Result holds copies of their content.
	const fs::path out = top / "stdout", err = top / "stderr";
	Result r;
	r.status = reap(spawn(dir, argv, out, err));
	r.out = slurp<std::string>(out);
	r.err = slurp<std::string>(err);
	return r;
}

static std::string readback(FILE* fp)
{
	std::string s;
	// The program left the position at the end of its output; rewinding also makes it valid to go
	// from writing to reading on the same stream.
	std::rewind(fp);
	for (int c; (c = std::getc(fp)) != EOF;)
		s += char(c);
	return s;
}

// Runs a program's run() in this process, with its arguments, standard
// output going to `out` (a temporary file, captured, when null) and its
// messages captured.
template <class Run>
static Result inprocess(const std::vector<std::string>& argv, FILE* out, Run run)
{
	// run() takes writable char*, so it gets a copy and the caller's argv stays as it was. The
	// closing null is not counted in argc: an empty argv gives argc 0 and args[0] null.
	std::vector<std::string> copy = argv;
	std::vector<char*> args;
	for (std::string& a : copy)
		args.push_back(a.data());
	args.push_back(nullptr);
	FILE* captured = out == nullptr ? std::tmpfile() : nullptr;
	FILE* err = std::tmpfile();
	Result r;
	r.status = run(int(copy.size()), args.data(), captured ? captured : out, err);
	r.err = readback(err);
	std::fclose(err);
	// With a stream from the caller, r.out stays empty and the stream is left open for the caller
	// to read and close.
	if (captured) {
		r.out = readback(captured);
		std::fclose(captured);
	}
	return r;
}

Result runferry(const std::vector<std::string>& argv, int lockwait, FILE* out)
{
	return inprocess(argv, out, [lockwait](int argc, char** args, FILE* o, FILE* e) {
		static ferry::Ferry f;
		// The static object outlives the call, so it is reset each time, and lockwait is set after
		// that, as the reset would undo it. The other three wrappers follow the same order.
		f = ferry::Ferry{};
		f.lockwait = lockwait;
		return ferry::run(f, argc, args, o, e);
	});
}

Result runcheck(const std::vector<std::string>& argv, int lockwait, FILE* out)
{
	return inprocess(argv, out, [lockwait](int argc, char** args, FILE* o, FILE* e) {
		static check::Check c;
		c = check::Check{};
		c.lockwait = lockwait;
		return check::run(c, argc, args, o, e);
	});
}

Result rundisk(const std::vector<std::string>& argv, int lockwait)
{
	// disk::run takes only the message stream, so the captured output, and with it r.out, is
	// empty.
	return inprocess(argv, nullptr, [lockwait](int argc, char** args, FILE*, FILE* e) {
		static disk::Disk d;
		d = disk::Disk{};
		d.lockwait = lockwait;
		return disk::run(d, argc, args, e);
	});
}

Result runblank(const std::vector<std::string>& argv, int lockwait)
{
	return inprocess(argv, nullptr, [lockwait](int argc, char** args, FILE*, FILE* e) {
		static blank::Blank b;
		b = blank::Blank{};
		b.lockwait = lockwait;
		return blank::run(b, argc, args, e);
	});
}

Result Sandbox::program(const char* path, const std::vector<std::string>& args)
{
	std::vector<std::string> argv{path};
	argv.insert(argv.end(), args.begin(), args.end());
	return run(argv);
}

Result Sandbox::ferry(const std::vector<std::string>& args)
{
	return program(IMGFERRY, args);
}

Result Sandbox::blank(const std::vector<std::string>& args)
{
	return program(IMGBLANK, args);
}

Result Sandbox::check(const std::vector<std::string>& args)
{
	return program(IMGCHECK, args);
}

Result Sandbox::disk(const std::vector<std::string>& args)
{
	return program(IMGDISK, args);
}

std::vector<std::string> Sandbox::unprivileged(const std::vector<std::string>& argv)
{
	if (geteuid() != 0)
		return argv;
	// mkdtemp makes top for its owner alone: the other user needs 0755 to pass through it and 0777
	// on the working directory to create files there.
	fs::permissions(top, fs::perms(0755));
	fs::permissions(dir, fs::perms(0777));
	std::vector<std::string> as{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
	// The program alone says its usage, or at least runs: setpriv says
	// why it could not be run.
	std::vector<std::string> probe = as;
	// The probe runs the program without arguments, so a usage error counts as able to run. A
	// missing setpriv shows as 127 from spawn(), and setpriv's own failures as a message that
	// starts with its name.
	probe.push_back(argv.at(0));
	const Result r = run(probe);
	if (r.status == 126 || r.status == 127 || r.err.rfind("setpriv", 0) == 0)
		return {};
	as.insert(as.end(), argv.begin(), argv.end());
	return as;
}

fs::path Sandbox::path(const std::string& name) const
{
	return dir / name;
}

void Sandbox::put(const std::string& name, const Bytes& content)
{
	std::ofstream o(path(name), std::ios::binary | std::ios::trunc);
	o.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
}

void Sandbox::put(const std::string& name, const Image& image)
{
	put(name, image.data);
}

void Sandbox::puttext(const std::string& name, const std::string& content)
{
	put(name, bytes(content));
}

Bytes Sandbox::get(const std::string& name) const
{
	// A missing file and an empty one both give no bytes; exists() tells them apart.
	return slurp<Bytes>(path(name));
}

std::string Sandbox::gettext(const std::string& name) const
{
	return slurp<std::string>(path(name));
}

bool Sandbox::exists(const std::string& name) const
{
	return fs::exists(path(name));
}

std::vector<std::string> Sandbox::files(const std::string& sub) const
{
	std::vector<std::string> v;
	for (const fs::directory_entry& e : fs::directory_iterator(sub.empty() ? dir : dir / sub))
		v.push_back(e.path().filename().string());
	// The iterator's order is unspecified; sorting lets tests compare with a fixed list.
	std::sort(v.begin(), v.end());
	return v;
}

static void walk(const Sandbox& sb, const fs::path& folder, std::map<std::string, std::string>& m)
{
	for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
		const std::string name = e.path().lexically_relative(sb.dir).string();
		// The status of the entry itself, not of what it points to: a dangling link is still
		// listed, and a link to a folder is not walked into, so a link cycle cannot recurse.
		const fs::file_status st = e.symlink_status();
		if (fs::is_symlink(st)) {
			m[name] = "-> " + fs::read_symlink(e.path()).string();
		} else if (fs::is_directory(st)) {
			m[name] = "folder";
			walk(sb, e.path(), m);
		} else if (fs::is_regular_file(st)) {
			m[name] = std::to_string(fs::file_size(e.path())) + " bytes, " +
				  std::to_string(std::hash<std::string>{}(sb.gettext(name)));
		} else {
			m[name] = "other";
		}
	}
}

std::map<std::string, std::string> Sandbox::snapshot() const
{
	std::map<std::string, std::string> m;
	walk(*this, dir, m);
	return m;
}

void sparse(Sandbox& sb, const std::string& name, const Bytes& head, long long size)
{
	sb.put(name, head);
	// The size is exact: one smaller than head cuts head off.
	fs::resize_file(sb.path(name), std::uintmax_t(size));
}

void overwrite(const Sandbox& sb, const std::string& name, long long at, const Bytes& b)
{
	// "r+b" needs an existing file and does not truncate it. A failed ASSERT returns from this
	// helper only, and the calling test goes on.
	FILE* fp = std::fopen(sb.path(name).c_str(), "r+b");
	ASSERT_NE(fp, nullptr);
	ASSERT_EQ(std::fseek(fp, long(at), SEEK_SET), 0);
	EXPECT_EQ(std::fwrite(b.data(), 1, b.size(), fp), b.size());
	EXPECT_EQ(std::fclose(fp), 0);
}

void expectrefused(const Sandbox& sb, const Result& r, int status, const std::string& err, const Bytes& before,
		   const std::string& name)
{
	EXPECT_EQ(r.status, status);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, err);
	EXPECT_EQ(firstdiff(sb.get(name), before), "");
}

void expectok(const Result& r, const std::string& out)
{
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, out);
	EXPECT_EQ(r.err, "");
}

Terminal::Terminal()
{
	// O_NOCTTY keeps the terminal from becoming the test process's controlling one, and O_CLOEXEC
	// keeps master out of the programs started. If a step fails, slave stays empty.
	master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
		slave = ptsname(master);
}

Terminal::~Terminal()
{
	if (master >= 0)
		close(master);
}

std::string Terminal::drain()
{
	std::string got;
	// Without O_NONBLOCK the last read would wait for more output while the slave side is open.
	// The flag stays set on master afterwards.
	fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
	char buf[4096];
	for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
		got.append(buf, size_t(n));
	return got;
}

std::string unknownformat(const std::string& name)
{
	const char* env = std::getenv("IMGFERRY_FORMATS");
	const char* xdg = std::getenv("XDG_CONFIG_HOME");
	const char* home = std::getenv("HOME");
	std::string user;
	// IMGFERRY_FORMATS counts even when set to "": user is then empty and only the /etc file is
	// named. The other two are passed over when empty.
	if (env != nullptr)
		user = env;
	else if (xdg != nullptr && *xdg != '\0')
		user = std::string(xdg) + "/imgferry/formats";
	else if (home != nullptr && *home != '\0')
		user = std::string(home) + "/.config/imgferry/formats";
	const std::string files = (user.empty() ? "" : user + " and ") + "/etc/imgferry/formats";
	return "unknown format " + name + " (searched " + files +
	       ")\nthe built-in formats are data, ibm-3740, hd1k, hd512, z80pack-hd, kaypro2, osborne1, cpc-data, "
	       "cpc-system, pcw\n";
}

std::string joined(const std::vector<std::string>& args)
{
	std::string s;
	for (const std::string& a : args)
		s += (s.empty() ? "'" : " '") + a + "'";
	return s;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

Bytes direntry(const std::string& name, const std::string& type, const Bytes& extent, const Bytes& map)
{
	// One user byte, 8 of name, 3 of type, 4 of extent and 16 of map make 32: "F" gets 7 blanks. A
	// name over 8 or a type over 3 characters would wrap the unsigned subtraction, so callers must
	// keep within them.
	Bytes e = Bytes{0} + bytes(name + std::string(8 - name.size(), ' ')) +
		  bytes(type + std::string(3 - type.size(), ' ')) + extent + map;
	e.resize(32, 0x00);
	return e;
}

// Blocks hold 8 records here: counts {128, 1} give entry 0 blocks 2 to 17 and entry 1 block 18.
// Records are placed by their number alone, so a count before the last must be a multiple of 8, or
// the maps and the data part ways. The records must be whole 128-byte ones.
Image stored(int user, const std::string& name, const std::string& type, const std::vector<int>& counts,
	     const Bytes& records)
{
	Image im;
	int b = 2;
	for (size_t x = 0; x < counts.size(); x++) {
		im.entry(int(x), user, name, type, int(x), counts[x]);
		std::vector<int> slots;
		for (int k = 0; k < (counts[x] + 7) / 8; k++)
			slots.push_back(b++);
		setslots(im, int(x), slots);
	}
	for (size_t r = 0; r * 128 < records.size(); r++)
		im.record(2 + int(r / 8), int(r % 8),
			  Bytes(records.begin() + r * 128, records.begin() + r * 128 + 128));
	return im;
}

void setslots(Image& im, int i, const std::vector<int>& slots)
{
	// One byte a slot, from byte 16 of the entry: slot 0 of entry 1 is byte 48. More than 16 slots
	// would run into the next entry; at() stops only at the end of the image.
	for (size_t k = 0; k < slots.size(); k++)
		im.data.at(size_t(i) * 32 + 16 + k) = static_cast<unsigned char>(slots[k]);
}

Bytes pattern(size_t n, int seed)
{
	Bytes b(n);
	// 7 and 251 have no common factor, so 251 steps pass before a value returns. With seed 0 the
	// first record starts with 0 and the second with 896 % 251 = 143.
	for (size_t i = 0; i < n; i++)
		b[i] = static_cast<unsigned char>((i * 7 + size_t(seed) * 31) % 251);
	return b;
}

std::string firstdiff(const Bytes& got, const Bytes& want)
{
	if (got == want)
		return "";
	const size_t n = std::min(got.size(), want.size());
	// Only the common length is compared; when one is the start of the other, the difference is
	// put at the shorter one's end.
	const size_t i = size_t(std::mismatch(got.begin(), got.begin() + long(n), want.begin()).first - got.begin());
	std::string s = "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
			", first difference at " + std::to_string(i);
	// Rounds down to a record: a difference at 300 dumps bytes 256 to 383, and only if both sides
	// reach 384.
	const size_t at = i / 128 * 128;
	if (at + 128 <= n)
		s += "\n" + hexdump(Bytes(got.begin() + long(at), got.begin() + long(at + 128))) + "\nagainst\n" +
		     hexdump(Bytes(want.begin() + long(at), want.begin() + long(at + 128)));
	return s;
}

std::string an(const std::string& format)
{
	// Whole names are matched, so a name not listed here gets "a" whatever its first letter.
	for (const char* vowel : {"osborne1", "ibm-3740", "hd1k", "hd512"})
		if (format == vowel)
			return "an " + format;
	return "a " + format;
}

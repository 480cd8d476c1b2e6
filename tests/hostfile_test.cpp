// The host files the programs write: every extraction and every output of
// imgdisk replaces its target whole or not at all. A failed or killed run
// leaves the old file as it was (contents, mode, owner, ACL and extended
// attributes) and no temporary file; a successful one gives the same bytes
// as writing the target in place did, and keeps what the user set.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fault.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

constexpr char accessacl[] = "system.posix_acl_access";
constexpr char defaultacl[] = "system.posix_acl_default";

// An ACL entry as the kernel stores it in the attribute: tag, permissions,
// and the user or group it names.
struct Ace {
	uint16_t tag;
	uint16_t perm;
	uint32_t id;
};
enum : uint16_t { userobj = 1, user = 2, groupobj = 4, group = 8, mask = 16, other = 32 };
constexpr uint32_t noid = 0xffffffff;

std::string aclvalue(const std::vector<Ace>& entries)
{
	std::string v(4, '\0');
	v[0] = 2;  // the format's version, little-endian
	for (const Ace& e : entries)
		v.append(reinterpret_cast<const char*>(&e), sizeof e);
	return v;
}

// "user::rw- user:65534:rw- group::--- mask::rw- other::---", as getfacl
// would show it.
std::string acltext(const std::string& v)
{
	std::string s;
	for (size_t at = 4; at + sizeof(Ace) <= v.size(); at += sizeof(Ace)) {
		Ace e{};
		std::memcpy(&e, v.data() + at, sizeof e);
		const char* tag = e.tag == userobj || e.tag == user     ? "user"
				  : e.tag == groupobj || e.tag == group ? "group"
				  : e.tag == mask                       ? "mask"
									: "other";
		s += std::string(s.empty() ? "" : " ") + tag + ":" + (e.id == noid ? "" : std::to_string(e.id)) + ":" +
		     (e.perm & 4 ? "r" : "-") + (e.perm & 2 ? "w" : "-") + (e.perm & 1 ? "x" : "-");
	}
	return s;
}

// The ACL that lost its group's bits in the old replacement: the owner
// and user 65534 may read and write, the group nothing, the mask rw-.
const std::vector<Ace> useracl = {
	{userobj, 6, noid}, {user, 6, 65534}, {groupobj, 0, noid}, {mask, 6, noid}, {other, 0, noid}};

// Everything the user may have set on a file but its contents: permission
// bits, owner, and every extended attribute, the ACL shown as entries.
std::string attributes(const fs::path& p)
{
	struct stat st {};
	if (lstat(p.c_str(), &st) != 0)
		return "missing";
	char mode[16];
	std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
	std::string s =
		std::string("mode ") + mode + ", owner " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
	char names[65536];
	const ssize_t n = llistxattr(p.c_str(), names, sizeof names);
	std::map<std::string, std::string> attrs;
	for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(names + at)) + 1) {
		const std::string name = names + at;
		std::string v(65536, '\0');
		const ssize_t len = lgetxattr(p.c_str(), name.c_str(), v.data(), v.size());
		v.resize(size_t(std::max<ssize_t>(len, 0)));
		attrs[name] = name == accessacl ? "[" + acltext(v) + "]" : hexdump(bytes(v));
	}
	for (const auto& [name, v] : attrs)
		s += ", " + name + " " + v;
	return s;
}

bool setattr(const fs::path& p, const char* name, const std::string& v)
{
	return setxattr(p.c_str(), name, v.data(), v.size(), 0) == 0;
}

// The target's dress: the ACL above (so mode 0660), two attributes of the
// user's own, one of them binary, and for root another owner. False where
// the file system takes no extended attributes.
bool dress(const fs::path& p, bool acl = true)
{
	if (geteuid() == 0 && chown(p.c_str(), 1234, 5678) != 0)
		return false;
	fs::permissions(p, fs::perms(0640));
	std::string binary;
	for (int i = 0; i < 300; i++)
		binary += char(i * 7);
	return (!acl || setattr(p, accessacl, aclvalue(useracl))) && setattr(p, "user.note", "my notes v2") &&
	       setattr(p, "user.binary", binary);
}

// NOTES.TXT: 16 KiB of text in blocks 2 to 17, a whole extent; BAD.TXT:
// one block readable, then a block past the end of the 32 KiB image.
Bytes notes()
{
	std::string s;
	for (int i = 0; s.size() < 16384; i++)
		s += "line " + std::to_string(i) + " of the notes\r\n";
	s.resize(16384);
	return bytes(s);
}

Bytes astext(const Bytes& b)
{
	Bytes t;
	for (unsigned char c : b)
		if (c != '\r')
			t.push_back(c);
	return t;
}

Image notesimage()
{
	Image im;
	im.entry(0, 0, "NOTES", "TXT", 0, 128, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
	const Bytes n = notes();
	for (int r = 0; r < 128; r++)
		im.record(2 + r / 8, r % 8, Bytes(n.begin() + r * 128, n.begin() + r * 128 + 128));
	im.entry(1, 0, "BAD", "TXT", 0, 10, {18, 40});
	for (int r = 0; r < 8; r++)
		im.record(18, r, bytes("bad but readable\r\n"), 'b');
	return im;
}

// The host files that an extraction in these tests may be asked to write,
// each dressed, with contents of its own.
const std::vector<std::string> targets = {"notes.txt", "bad.txt", "out"};

struct Before {
	std::map<std::string, std::string> attrs;
	std::map<std::string, Bytes> contents;
};

// The fixture: the image and the dressed targets; nullopt where the file
// system cannot take the dress.
std::optional<Before> dressed(Sandbox& sb)
{
	sb.put("IMG", notesimage());
	Before b;
	for (const std::string& t : targets) {
		sb.puttext(t, "my own " + t + ", version 2\n");
		if (!dress(sb.path(t)))
			return std::nullopt;
		b.attrs[t] = attributes(sb.path(t));
		b.contents[t] = sb.get(t);
	}
	return b;
}

void expectuntouched(const Sandbox& sb, const Before& b)
{
	for (const std::string& t : targets) {
		EXPECT_EQ(attributes(sb.path(t)), b.attrs.at(t)) << t;
		EXPECT_EQ(hexdump(sb.get(t)), hexdump(b.contents.at(t))) << t;
	}
}

const std::vector<std::string> fixturefiles = {"IMG", "bad.txt", "notes.txt", "out"};

struct Failing {
	const char* what;
	std::vector<std::string> args;
	std::optional<std::vector<std::string>> fault;  // path, call, when, result
	const char* shell;  // run under this shell prelude instead, when not null
	int status;
	const char* err;
};

// Whatever ends an extraction early, its target (and every other file) is
// as it was, or still absent, and no temporary file is left. A size limit
// stands in for a full disk: the write that crosses it is short and the
// next one fails, its signal ignored by the shell or left at its default,
// which the program ignores itself.
TEST(HostFile, FailedExtractionLeavesTheTargetAsItWas)
{
	const char* full = "trap '' XFSZ; ulimit -c 0; ulimit -f 2; exec ";
	const char* limited = "ulimit -c 0; ulimit -f 2; exec ";
	using V = std::vector<std::string>;
	const Failing cases[] = {
		{"a block past the end", {"bad.txt"}, {}, nullptr, 1, "disk read error in bad.txt\n"},
		{"a block past the end, binary", {"-b", "bad.txt"}, {}, nullptr, 1, "disk read error in bad.txt\n"},
		{"a read error in the image",
		 {"notes.txt"},
		 V{"IMG", "read", "3+", "error"},
		 nullptr,
		 1,
		 "disk read error in notes.txt\n"},
		{"an image that ends in a record",
		 {"-b", "notes.txt"},
		 V{"IMG", "read", "3+", "0"},
		 nullptr,
		 1,
		 "disk read error in notes.txt\n"},
		{"a full disk", {"notes.txt"}, {}, full, 1, "cannot write to notes.txt\n"},
		{"a full disk, binary", {"-b", "notes.txt"}, {}, full, 1, "cannot write to notes.txt\n"},
		{"the file size limit, its signal at its default",
		 {"-b", "notes.txt"},
		 {},
		 limited,
		 1,
		 "cannot write to notes.txt\n"},
		{"no flush to the host's disk",
		 {"notes.txt"},
		 V{".imgferry.*", "fsync", "1", "error"},
		 nullptr,
		 1,
		 "cannot write to notes.txt\n"},
		{"-o, a later argument fails",
		 {"-o", "out", "notes.txt", "bad.txt"},
		 {},
		 nullptr,
		 1,
		 "disk read error in bad.txt\n"},
		{"-o, a new file, a later argument fails",
		 {"-o", "new", "notes.txt", "bad.txt"},
		 {},
		 nullptr,
		 1,
		 "disk read error in bad.txt\n"},
		{"-o, a read error in the image",
		 {"-b", "-o", "out", "notes.txt"},
		 V{"IMG", "read", "3+", "error"},
		 nullptr,
		 1,
		 "disk read error in notes.txt\n"},
		{"-o, a full disk", {"-o", "out", "notes.txt"}, {}, full, 1, "cannot write to out\n"},
		{"-o, the file size limit, its signal at its default",
		 {"-o", "out", "notes.txt"},
		 {},
		 limited,
		 1,
		 "cannot write to out\n"},
		{"-o, no flush to the host's disk",
		 {"-o", "out", "notes.txt", "notes.txt"},
		 V{".imgferry.*", "fsync", "1", "error"},
		 nullptr,
		 1,
		 "cannot write to out\n"},
	};
	for (const Failing& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		const std::optional<Before> before = dressed(sb);
		if (!before)
			GTEST_SKIP() << "no extended attributes here";
		V args = {"-d", "IMG"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		Result r;
		if (c.shell != nullptr) {
			r = sb.run({"/bin/sh", "-c", c.shell + joined(V{IMGFERRY}) + " " + joined(args)});
		} else if (c.fault) {
			const V& f = *c.fault;
			Fault fault(f[0], f[1], f[2], f[3]);
			r = sb.ferry(args);
		} else {
			r = sb.ferry(args);
		}
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		expectuntouched(sb, *before);
		EXPECT_EQ(sb.files(), fixturefiles) << "a temporary file was left behind";
	}
}

// A run killed halfway through its -o output, the first file's bytes
// already in the temporary file: the target stays as it was. A signal that
// can be caught takes the temporary file with it; SIGKILL may leave it. The
// run is held between its arguments by its -v echo, which cannot go into a
// standard error pipe that the test has filled but for the first echo.
TEST(HostFile, KilledExtractionLeavesTheTargetAsItWas)
{
	struct rlimit core {};
	getrlimit(RLIMIT_CORE, &core);
	core.rlim_cur = 0;  // SIGQUIT's core
	setrlimit(RLIMIT_CORE, &core);
	for (const int sig : {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
		SCOPED_TRACE(strsignal(sig));
		Sandbox sb;
		const std::optional<Before> before = dressed(sb);
		if (!before)
			GTEST_SKIP() << "no extended attributes here";
		int p[2];
		ASSERT_EQ(pipe(p), 0);
		fcntl(p[1], F_SETPIPE_SZ, 4096);
		const int size = fcntl(p[1], F_GETPIPE_SZ);
		ASSERT_GT(size, 0);
		const std::string echo = "notes.txt\n";
		const std::string fill(size_t(size) - echo.size(), 'x');
		ASSERT_EQ(write(p[1], fill.data(), fill.size()), ssize_t(fill.size()));
		const pid_t pid = spawn(sb.dir, {IMGFERRY, "-v", "-d", "IMG", "-o", "out", "notes.txt", "notes.txt"},
					"/dev/null", "/dev/fd/" + std::to_string(p[1]));
		ASSERT_GT(pid, 0);
		close(p[1]);
		// Wait, at most ten seconds, for the first file in the temporary file.
		std::string temp;
		for (int i = 0; i < 1000 && temp.empty(); i++) {
			for (const std::string& e : sb.files())
				if (e.rfind(".imgferry.", 0) == 0 &&
				    fs::file_size(sb.path(e)) == astext(notes()).size())
					temp = e;
			if (temp.empty())
				usleep(10000);
		}
		EXPECT_NE(temp, "") << "the first file never reached the temporary file";
		kill(pid, sig);
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		close(p[0]);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
		expectuntouched(sb, *before);
		std::vector<std::string> want = fixturefiles;
		if (sig == SIGKILL && !temp.empty())
			want.insert(want.begin(), temp);
		EXPECT_EQ(sb.files(), want);
	}
}

// A signal that the run was started with ignored (nohup, a shell's trap
// '') stays ignored while an output is replaced: it neither ends the run
// nor takes the temporary file. At its default it ends the run, and the
// temporary file goes with it.
TEST(HostFile, IgnoredSignalStaysIgnored)
{
	for (const int sig : {SIGHUP, SIGINT, SIGPIPE}) {
		for (const bool ignored : {true, false}) {
			SCOPED_TRACE(std::string(strsignal(sig)) + (ignored ? ", ignored" : ", at its default"));
			Sandbox sb;
			sb.put("IMG", notesimage());
			const std::string trap = "trap '' " + std::to_string(sig) + "; ";
			Result r;
			{
				// -o's temporary file is there before the image is read.
				Fault fault("IMG", "read", 1, "signal " + std::to_string(sig));
				r = sb.run({"/bin/sh", "-c",
					    (ignored ? trap : "") + "exec " + joined({IMGFERRY}) +
						    " -d IMG -o out notes.txt"});
			}
			EXPECT_EQ(r.status, ignored ? 0 : 128 + sig);
			EXPECT_EQ(r.err, "");
			const std::vector<std::string> left =
				ignored ? std::vector<std::string>{"IMG", "out"} : std::vector<std::string>{"IMG"};
			EXPECT_EQ(sb.files(), left);
			if (ignored) {
				EXPECT_EQ(hexdump(sb.get("out")), hexdump(astext(notes())));
			}
		}
	}
}

struct Target {
	const char* what;
	std::function<void(Sandbox&)> setup;
	std::string command;  // run by /bin/sh in the sandbox; $F is imgferry -d IMG
	const char* result;  // the file that holds the extraction afterwards
	bool binary;
	std::function<void(Sandbox&)> check;
};

// Onto every kind of target, an extraction gives the bytes it always gave:
// a link is followed and stays a link, another hard link to the target
// keeps the old contents, a FIFO and standard output are written in place,
// and no temporary file stays.
TEST(HostFile, EachKindOfTargetGetsTheSameBytes)
{
	const auto none = [](Sandbox&) {};
	const auto old = [](Sandbox& sb) { sb.put("notes.txt", repeat('x', 40000)); };
	const auto fifo = [](Sandbox& sb) { ASSERT_EQ(mkfifo(sb.path("fifo").c_str(), 0644), 0); };
	const Target cases[] = {
		{"a new file", none, "$F notes.txt", "notes.txt", false, none},
		{"a longer existing file", old, "$F notes.txt", "notes.txt", false, none},
		{"a longer existing file, binary", old, "$F -b notes.txt", "notes.txt", true, none},
		{"-o onto a longer existing file", old, "$F -o notes.txt notes.txt", "notes.txt", false, none},
		{"a symbolic link",
		 [](Sandbox& sb) {
			 fs::create_directory(sb.path("sub"));
			 sb.put("sub/real.txt", repeat('x', 100));
			 fs::create_symlink("sub/hop.txt", sb.path("notes.txt"));
			 fs::create_symlink("real.txt", sb.path("sub/hop.txt"));
		 },
		 "$F notes.txt", "sub/real.txt", false,
		 [](Sandbox& sb) {
			 EXPECT_EQ(fs::read_symlink(sb.path("notes.txt")), "sub/hop.txt");
			 EXPECT_EQ(fs::read_symlink(sb.path("sub/hop.txt")), "real.txt");
			 EXPECT_EQ(sb.files("sub"), (std::vector<std::string>{"hop.txt", "real.txt"}));
		 }},
		{"a dangling symbolic link", [](Sandbox& sb) { fs::create_symlink("made.txt", sb.path("notes.txt")); },
		 "$F -b notes.txt", "made.txt", true,
		 [](Sandbox& sb) { EXPECT_TRUE(fs::is_symlink(sb.path("notes.txt"))); }},
		{"a hard link",
		 [](Sandbox& sb) {
			 sb.put("notes.txt", repeat('x', 100));
			 fs::create_hard_link(sb.path("notes.txt"), sb.path("other.txt"));
		 },
		 "$F notes.txt", "notes.txt", false,
		 [](Sandbox& sb) { EXPECT_EQ(sb.get("other.txt"), repeat('x', 100)); }},
		{"-o -", none, "$F -o - notes.txt > got", "got", false, none},
		{"-o /dev/stdout into a pipe", none, "$F -b -o /dev/stdout notes.txt | cat > got", "got", true, none},
		{"-o /dev/stdout into a file", none, "$F -o /dev/stdout notes.txt > got", "got", false, none},
		{"a FIFO", fifo, "cat fifo > got & $F -b fifo; s=$?; wait; exit $s", "got", true, none},
		{"-o onto a FIFO", fifo, "cat fifo > got & $F -o fifo notes.txt; s=$?; wait; exit $s", "got", false,
		 none},
	};
	Image im = notesimage();
	im.entry(2, 0, "FIFO", "", 0, 128, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
	for (const Target& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		sb.put("IMG", im);
		c.setup(sb);
		const Result r = sb.run({"/bin/sh", "-c", "F='" IMGFERRY " -d IMG'; " + c.command});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(hexdump(sb.get(c.result)), hexdump(c.binary ? notes() : astext(notes())));
		c.check(sb);
		for (const std::string& e : sb.files())
			EXPECT_EQ(e.rfind(".imgferry.", 0), std::string::npos) << "a temporary file was left behind";
	}
}

struct Keeper {
	const char* what;
	const char* program;
	std::vector<std::string> args;
	const char* target;
	size_t size;  // of the target afterwards
};

// A replaced target keeps its permission bits, owner (for root), ACL and
// every extended attribute, the group's bits where the ACL's mask stands
// in them included; one without an ACL gets none from its folder's
// default ACL. For imgferry's outputs and imgdisk's both ways alike.
TEST(HostFile, ReplacementKeepsWhatTheUserSet)
{
	const Keeper cases[] = {
		{"imgferry", IMGFERRY, {"-d", "IMG", "notes.txt"}, "notes.txt", astext(notes()).size()},
		{"imgferry -b -o", IMGFERRY, {"-d", "IMG", "-b", "-o", "sub/out", "notes.txt"}, "sub/out", 16384},
		{"imgdisk", IMGDISK, {"disk.dsk", "work.img"}, "work.img", 248832},
		{"imgdisk -w", IMGDISK, {"-w", "disk.dsk", "work.img"}, "disk.dsk", 256256},
	};
	for (const Keeper& c : cases) {
		for (const bool acl : {true, false}) {
			SCOPED_TRACE(std::string(c.what) + (acl ? ", an ACL" : ", no ACL under a default ACL"));
			Sandbox sb;
			sb.put("IMG", notesimage());
			sb.put("disk.dsk", repeat(0x33, 256256));
			sb.put("work.img", Image());
			fs::create_directory(sb.path("sub"));
			sb.puttext("notes.txt", "my notes v2\n");
			sb.puttext("sub/out", "my notes v2\n");
			const fs::path target = sb.path(c.target);
			if (!dress(target, acl))
				GTEST_SKIP() << "no extended attributes here";
			if (!acl) {
				for (const char* folder : {".", "sub"})
					ASSERT_TRUE(setattr(sb.path(folder), defaultacl, aclvalue(useracl)));
			}
			const std::string before = attributes(target);
			const Bytes old = sb.get(c.target);
			if (acl) {
				EXPECT_NE(before.find("mode 0660,"), std::string::npos) << before;
				EXPECT_NE(before.find("[user::rw- user:65534:rw- group::--- mask::rw- other::---]"),
					  std::string::npos)
					<< before;
			}
			const Result r = sb.program(c.program, c.args);
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(r.err, "");
			EXPECT_EQ(fs::file_size(target), c.size);
			EXPECT_NE(sb.get(c.target), old);
			EXPECT_EQ(attributes(target), before);
		}
	}
}

struct Ordinary {
	const char* what;
	const char* program;
	std::vector<std::string> args;
	const char* target;
	std::function<void(const fs::path&)> dress;
	int status;
	const char* err;
};

// As an ordinary user, who may not set everything the old file has: a
// file capability (the security namespace is root's to set) is dropped, as
// a write to the old file would drop it, and every other attribute
// carried; a target the user may not write is refused although its folder
// would let the rename replace it, and the set-user-ID bit is not lost to
// the writes of the contents.
TEST(HostFile, AnOrdinaryUserCarriesWhatTheyMay)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root, to set a file capability and to run as user 65534";
	// A file capability: CAP_NET_BIND_SERVICE permitted, in its second format.
	std::string cap(20, '\0');
	cap[3] = 2;
	cap[5] = 4;
	const auto capability = [cap](const fs::path& p) { ASSERT_TRUE(setattr(p, "security.capability", cap)); };
	const auto readonly = [](const fs::path& p) { fs::permissions(p, fs::perms(0444)); };
	const auto setuid = [](const fs::path& p) { fs::permissions(p, fs::perms(04755)); };
	const Ordinary cases[] = {
		{"imgferry, a capability", IMGFERRY, {"-d", "IMG", "notes.txt"}, "notes.txt", capability, 0, ""},
		{"imgferry -o, a capability",
		 IMGFERRY,
		 {"-d", "IMG", "-o", "out", "notes.txt"},
		 "out",
		 capability,
		 0,
		 ""},
		{"imgdisk, a capability", IMGDISK, {"disk.dsk", "work.img"}, "work.img", capability, 0, ""},
		{"imgferry, read-only",
		 IMGFERRY,
		 {"-d", "IMG", "notes.txt"},
		 "notes.txt",
		 readonly,
		 1,
		 "cannot open notes.txt for output\n"},
		{"imgferry -o, read-only",
		 IMGFERRY,
		 {"-d", "IMG", "-o", "out", "notes.txt"},
		 "out",
		 readonly,
		 1,
		 "cannot open out for output\n"},
		{"imgferry, set-user-ID", IMGFERRY, {"-d", "IMG", "-b", "notes.txt"}, "notes.txt", setuid, 0, ""},
		{"imgdisk -w, set-user-ID", IMGDISK, {"-w", "disk.dsk", "work.img"}, "disk.dsk", setuid, 0, ""},
	};
	for (const Ordinary& c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox sb;
		fs::permissions(sb.top, fs::perms(0755));
		fs::permissions(sb.dir, fs::perms(0777));
		sb.put("IMG", notesimage());
		sb.put("disk.dsk", repeat(0x33, 256256));
		sb.put("work.img", Image());
		for (const char* f : {"IMG", "disk.dsk", "work.img"})
			fs::permissions(sb.path(f), fs::perms(0644));
		if (!sb.exists(c.target))
			sb.puttext(c.target, "my own file\n");
		const fs::path target = sb.path(c.target);
		ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
		fs::permissions(target, fs::perms(0644));
		if (!setattr(target, "user.note", "mine"))
			GTEST_SKIP() << "no extended attributes here";
		c.dress(target);
		std::string before = attributes(target);
		if (const size_t at = before.find(", security.capability"); at != std::string::npos) {
			const size_t next = before.find(", ", at + 2);
			before.erase(at, next == std::string::npos ? std::string::npos : next - at);
		}
		const Bytes old = sb.get(c.target);
		const auto files = sb.files();
		std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
						 c.program};
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		const Result r = sb.run(argv);
		if (r.status == 127)
			GTEST_SKIP() << "cannot run as user 65534";
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(attributes(target), before);
		if (c.status != 0)
			EXPECT_EQ(hexdump(sb.get(c.target)), hexdump(old));
		else
			EXPECT_NE(sb.get(c.target), old);
		EXPECT_EQ(sb.files(), files) << "a temporary file was left behind";
	}
}

// In a folder with the sticky bit (/tmp), another user's file that the
// user may write but not rename over is written in place, as a plain
// write would: its owner and mode stay, and no temporary file is left.
TEST(HostFile, StickyFolderTargetIsWrittenInPlace)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root, to own the target and to run as user 65534";
	Sandbox sb;
	fs::permissions(sb.top, fs::perms(0755));
	fs::permissions(sb.dir, fs::perms(01777));
	sb.put("IMG", notesimage());
	fs::permissions(sb.path("IMG"), fs::perms(0644));
	sb.puttext("notes.txt", "another user's notes\n");
	fs::permissions(sb.path("notes.txt"), fs::perms(0666));
	const Result r = sb.run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", IMGFERRY, "-d", "IMG",
				 "-b", "notes.txt"});
	if (r.status == 127)
		GTEST_SKIP() << "cannot run as user 65534";
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(firstdiff(sb.get("notes.txt"), notes()), "");
	EXPECT_EQ(attributes(sb.path("notes.txt")).substr(0, 20), "mode 0666, owner 0:0");
	EXPECT_EQ(sb.files(), (std::vector<std::string>{"IMG", "notes.txt"}));
}

}  // namespace

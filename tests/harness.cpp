// Test harness: the programs' run() in-process, and a sandbox for running the built programs.
#include "harness.h"

#include "imgblank/blank.h"
#include "imgcheck/check.h"
#include "imgdisk/disk.h"
#include "imgferry/ferry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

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
	std::error_code ec;
	// A test may have taken a file's or a folder's permissions away.
	fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
	fs::remove_all(top, ec);
}

static std::string slurp(const fs::path& p)
{
	std::ifstream in(p, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

Result Sandbox::run(const std::vector<std::string>& argv)
{
	const fs::path out = top / "stdout", err = top / "stderr";
	std::vector<char*> args;
	for (const std::string& a : argv)
		args.push_back(const_cast<char*>(a.c_str()));
	args.push_back(nullptr);
	std::fflush(nullptr);
	const pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error("fork failed");
	if (pid == 0) {
		const int in = open("/dev/null", O_RDONLY);
		const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0)
			_exit(126);
		dup2(in, 0);
		dup2(o, 1);
		dup2(e, 2);
		execvp(args[0], args.data());
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	Result r;
	r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	r.out = slurp(out);
	r.err = slurp(err);
	return r;
}

static std::string readback(FILE* fp)
{
	std::string s;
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
	if (captured) {
		r.out = readback(captured);
		std::fclose(captured);
	}
	return r;
}

Result runferry(const std::vector<std::string>& argv, FILE* out, int lockwait)
{
	return inprocess(argv, out, [lockwait](int argc, char** args, FILE* o, FILE* e) {
		static ferry::Ferry f;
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
	return bytes(slurp(path(name)));
}

std::string Sandbox::gettext(const std::string& name) const
{
	return slurp(path(name));
}

bool Sandbox::exists(const std::string& name) const
{
	return fs::exists(path(name));
}

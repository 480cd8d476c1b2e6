// Test harness: image fixtures and a sandbox for running the programs.
#include "harness.h"

#include "imgcheck/check.h"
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

Bytes bytes(const std::string& s)
{
	return Bytes(s.begin(), s.end());
}

Bytes repeat(unsigned char c, size_t n)
{
	return Bytes(n, c);
}

Bytes operator+(Bytes a, const Bytes& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

std::string hexdump(const Bytes& b)
{
	std::string s;
	char line[32];
	for (size_t i = 0; i < b.size(); i++) {
		if (i % 16 == 0) {
			std::snprintf(line, sizeof line, "%s%08zx ", i ? "\n" : "", i);
			s += line;
		}
		std::snprintf(line, sizeof line, " %02x", b[i]);
		s += line;
	}
	return s;
}

Image::Image(size_t size) : data(size, 0xE5) {}

Image Image::of(const Bytes& b)
{
	Image im(0);
	im.data = b;
	return im;
}

Image& Image::entry(int i, int user, const std::string& name, const std::string& type,
		    int extent, int records, std::initializer_list<int> slots)
{
	unsigned char* e = &data.at(i * 32);
	std::fill_n(e, 32, 0);
	e[0] = static_cast<unsigned char>(user);
	for (int k = 0; k < 8; k++)
		e[1 + k] = k < int(name.size()) ? name[k] : ' ';
	for (int k = 0; k < 3; k++)
		e[9 + k] = k < int(type.size()) ? type[k] : ' ';
	e[12] = static_cast<unsigned char>(extent);
	e[15] = static_cast<unsigned char>(records);
	int k = 0;
	for (int s : slots)
		e[16 + k++] = static_cast<unsigned char>(s);
	return *this;
}

Image& Image::record(int b, int r, const Bytes& content, unsigned char fill)
{
	const size_t at = size_t(b) * 1024 + size_t(r) * 128;
	if (data.size() < at + 128)
		data.resize(at + 128, 0xE5);
	for (size_t k = 0; k < 128; k++)
		data[at + k] = k < content.size() ? content[k] : fill;
	return *this;
}

Image& Image::fulldir()
{
	for (int i = 0; i < 64; i++)
		entry(i, 31, "FULL" + std::to_string(i), "", 0, 0);
	return *this;
}

Bytes Image::dir() const
{
	return Bytes(data.begin(), data.begin() + 2048);
}

Bytes Image::entrybytes(int i) const
{
	return Bytes(data.begin() + i * 32, data.begin() + i * 32 + 32);
}

Bytes Image::recordbytes(int b, int r) const
{
	const size_t at = size_t(b) * 1024 + size_t(r) * 128;
	if (data.size() < at + 128)
		return {};
	return Bytes(data.begin() + at, data.begin() + at + 128);
}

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

Result runferry(const std::vector<std::string>& argv, FILE* out)
{
	std::vector<std::string> copy = argv;
	std::vector<char*> args;
	for (std::string& a : copy)
		args.push_back(a.data());
	args.push_back(nullptr);
	FILE* captured = out == nullptr ? std::tmpfile() : nullptr;
	FILE* err = std::tmpfile();
	static ferry::Ferry f;
	f = ferry::Ferry{};
	Result r;
	r.status = ferry::run(f, int(copy.size()), args.data(), captured ? captured : out, err);
	r.err = readback(err);
	std::fclose(err);
	if (captured) {
		r.out = readback(captured);
		std::fclose(captured);
	}
	return r;
}

Result runcheck(const std::vector<std::string>& argv, int lockwait, FILE* out)
{
	std::vector<std::string> copy = argv;
	std::vector<char*> args;
	for (std::string& a : copy)
		args.push_back(a.data());
	args.push_back(nullptr);
	FILE* captured = out == nullptr ? std::tmpfile() : nullptr;
	FILE* err = std::tmpfile();
	static check::Check c;
	c = check::Check{};
	c.lockwait = lockwait;
	Result r;
	r.status = check::run(c, int(copy.size()), args.data(), captured ? captured : out, err);
	r.err = readback(err);
	std::fclose(err);
	if (captured) {
		r.out = readback(captured);
		std::fclose(captured);
	}
	return r;
}

Result Sandbox::ferry(const std::vector<std::string>& args)
{
	std::vector<std::string> argv{IMGFERRY};
	argv.insert(argv.end(), args.begin(), args.end());
	return run(argv);
}

Result Sandbox::blank(const std::vector<std::string>& args)
{
	std::vector<std::string> argv{IMGBLANK};
	argv.insert(argv.end(), args.begin(), args.end());
	return run(argv);
}

Result Sandbox::check(const std::vector<std::string>& args)
{
	std::vector<std::string> argv{IMGCHECK};
	argv.insert(argv.end(), args.begin(), args.end());
	return run(argv);
}

Result Sandbox::disk(const std::vector<std::string>& args)
{
	std::vector<std::string> argv{IMGDISK};
	argv.insert(argv.end(), args.begin(), args.end());
	return run(argv);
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

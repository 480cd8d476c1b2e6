// A fault plan for the programs that a test runs: a preloaded library
// spoils one chosen call on one named file (see faultshim.cpp).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// While it lives, the programs run have call number `when` of `call` on the
// file opened as `path` fail with EIO ("error"), or move at most `result`
// bytes, or ("signal N") be preceded by signal N.
class Fault {
public:
	Fault(const std::string& path, const std::string& call, int when, const std::string& result = "error")
	    : Fault(path, call, std::to_string(when), result)
	{
	}
	// `when` "N+": call N and every one after it.
	Fault(const std::string& path, const std::string& call, const std::string& when,
	      const std::string& result = "error")
	{
		const std::string preload = old("LD_PRELOAD");
		set("LD_PRELOAD", preload.empty() ? FAULTSHIM : FAULTSHIM ":" + preload);
		// A sanitized build checks that its runtime is loaded first.
		const std::string asan = old("ASAN_OPTIONS");
		set("ASAN_OPTIONS", (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0");
		set("FAULT_PATH", path);
		set("FAULT_CALL", call);
		set("FAULT_WHEN", when);
		set("FAULT_RESULT", result);
	}
	~Fault()
	{
		for (auto it = saved.rbegin(); it != saved.rend(); ++it)
			if (it->second)
				setenv(it->first.c_str(), it->second->c_str(), 1);
			else
				unsetenv(it->first.c_str());
	}
	Fault(const Fault&) = delete;
	Fault& operator=(const Fault&) = delete;

private:
	std::vector<std::pair<std::string, std::optional<std::string>>> saved;

	static std::string old(const char* name)
	{
		const char* v = std::getenv(name);
		return v ? v : "";
	}
	void set(const std::string& name, const std::string& value)
	{
		const char* v = std::getenv(name.c_str());
		saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
		setenv(name.c_str(), value.c_str(), 1);
	}
};

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace bench {

// A page file in the temporary folder, removed with the object: `pages`
// lines of `chars` printable characters each, every page different (its
// number leads it), as a firmware image reads.
class PageFile {
public:
    explicit PageFile(std::size_t pages, std::size_t chars = 512)
    {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/bench-pages-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw std::runtime_error("cannot make a page file in " + pattern);
        path_ = pattern;
        std::FILE* out = ::fdopen(fd, "w");
        if (!out) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path_);
        }
        std::string line(chars, '0');
        static constexpr char hex[] = "0123456789ABCDEF";
        for (std::size_t i = 0; i < chars; ++i)
            line[i] = hex[(i * 7) % 16];
        for (std::size_t page = 0; page < pages; ++page) {
            char head[24];
            const int n = std::snprintf(head, sizeof head, ":%08zX", page);
            line.replace(0, static_cast<std::size_t>(n), head, static_cast<std::size_t>(n));
            std::fwrite(line.data(), 1, line.size(), out);
            std::fputc('\n', out);
        }
        if (std::fclose(out) != 0)
            throw std::runtime_error("cannot write " + path_);
    }
    ~PageFile() { ::unlink(path_.c_str()); }
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace bench

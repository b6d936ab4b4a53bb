/*
 * Finds the embedded library image, copies it into an anonymous memory file, opens that file by
 * its /proc path and asks its single entry point for a function table. The table is handed out
 * only if its version equals the one this program was built with. A failed step returns a French
 * text for the caller instead. The loaded table sits in a static without a lock, so callers must
 * not race.
 */
#include "shell/gtk/web_module_loader.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

namespace remdex::webmodule {
// Generated at build time: the module's library.
std::span<const unsigned char> find_embedded(std::string_view path);
}  // namespace remdex::webmodule

namespace remdex::gtk {
namespace {

// Reads errno as it stands, so call it before anything that may change it. In load, the text is
// built before the Descriptor's destructor runs close.
std::string errno_text(const char* what) { return std::string(what) + " : " + std::strerror(errno); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::expected<const RemdexWebApi*, std::string> load(MemoryFileMaker make_file) {
    auto image = webmodule::find_embedded("libremdex_web.so");
    if (image.empty()) return std::unexpected("module web absent de l’exécutable");
    Descriptor file(make_file("remdex-web", MFD_CLOEXEC));
    if (file.get() < 0) return std::unexpected(errno_text("memfd_create"));
    // write may take fewer octets than asked: with 100 to write and 60 taken, done becomes 60 and
    // the next turn sends the last 40.
    for (std::size_t done = 0; done < image.size();) {
        ssize_t written = ::write(file.get(), image.data() + done, image.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return std::unexpected(errno_text("écriture du module web"));
        done += static_cast<std::size_t>(written);
    }
    // Opened by the descriptor's name: once mapped, the library no longer needs it.
    std::string name = "/proc/self/fd/" + std::to_string(file.get());
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::unexpected(std::string("chargement du module web : ") + dlerror());
    // Never closed: WebKit's threads and types outlive any view.
    auto entry = reinterpret_cast<const RemdexWebApi* (*)()>(dlsym(handle, "remdex_web_api"));
    if (!entry) return std::unexpected("module web sans point d’entrée");
    const RemdexWebApi* api = entry();
    if (!api || api->version != remdex_web_version) return std::unexpected("module web d’une autre version");
    return api;
}

}  // namespace

std::expected<const RemdexWebApi*, std::string> web_module(MemoryFileMaker make_file) {
    static const RemdexWebApi* loaded = nullptr;
    if (loaded) return loaded;
    // The unary plus turns the captureless lambda into a plain function pointer, the type of the
    // other branch.
    auto attempt = load(make_file ? make_file : +[](const char* name, unsigned int flags) { return ::memfd_create(name, flags); });
    if (attempt) loaded = *attempt;
    return attempt;
}

}  // namespace remdex::gtk

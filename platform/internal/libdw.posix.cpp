#include "platform/internal/libdw.posix.hpp"

#include <dlfcn.h>

namespace platform {

namespace {

// Sets `slot` to the library's function `name`; false, with the loader's
// message in `problem`, when the library has no such symbol.
template <class Function>
bool look_up(void* library, const char* name, Function& slot, std::string& problem) {
    dlerror();  // a null result is an error only when dlerror() then reports one
    slot = reinterpret_cast<Function>(dlsym(library, name));
    if (const char* error = dlerror()) {
        problem = error;
        return false;
    }
    return true;
}

}  // namespace

std::variant<Libdw, std::string> load_libdw(const char* soname) {
    // RTLD_LOCAL keeps libdw's symbols out of the lookups of whatever is loaded later.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::string(dlerror());
    Libdw functions;
    std::string problem;
    // The library is of no use without every function; a failing dlclose only
    // leaves it loaded.
#define PLATFORM_LIBDW_LOOK_UP(name) \
    if (!look_up(library, #name, functions.name, problem)) return (void)dlclose(library), problem;
    PLATFORM_LIBDW_FUNCTIONS(PLATFORM_LIBDW_LOOK_UP)
#undef PLATFORM_LIBDW_LOOK_UP
    return functions;
}

const std::variant<Libdw, std::string>& system_libdw() {
    static const std::variant<Libdw, std::string> loaded = load_libdw(LIBDW_SONAME);
    return loaded;
}

}  // namespace platform

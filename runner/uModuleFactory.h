#pragma once

// The runner's loader of the link library. The runner never links against the library: it loads the
// file by name, lets the library's FindComp create the component, asks the component for the wanted
// interface and remembers the triple, so that the interface reference alone suffices to tear it all
// down again in the only safe order: interface, component, library.

#include "IICorvane_Link.h"
#include "uRunnerPlatform.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

// One loaded triple. Freeing it frees the component (whose code lives in the library) and only then
// unloads the library.
struct TLoadedItem {
    IComponentABI* Comp = nullptr; // owned
    TLibHandle Lib = nullptr;      // owned
    void* Intf = nullptr;          // plain copy of the handed-out reference; neither counted nor released

    TLoadedItem() = default;
    ~TLoadedItem();
    TLoadedItem(const TLoadedItem&) = delete;
    TLoadedItem& operator=(const TLoadedItem&) = delete;
};

// Raised when the library is there but creating the component failed (no FindComp export, ...).
class EModuleFactoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TModuleFactory {
public:
    // True when the library is loaded, the component created and the interface obtained.
    static bool LoadModule(const std::string& libName, const std::string& className, void*& intf,
                           const TGUID& iid);
    template <class I>
    static bool LoadModule(const std::string& libName, const std::string& className, I*& intf,
                           const TGUID& iid) {
        void* raw = nullptr;
        bool ok = LoadModule(libName, className, raw, iid);
        intf = static_cast<I*>(raw);
        return ok;
    }

    // True when a loaded item holds this interface and was torn down. The reference is released and
    // emptied in every case.
    static bool UnloadModule(void*& intf);
    template <class I> static bool UnloadModule(I*& intf) {
        void* raw = intf;
        bool ok = UnloadModule(raw);
        intf = static_cast<I*>(raw);
        return ok;
    }

    // Runner end: frees every item still loaded, last first.
    static void Finalize();

    // Number of items loaded now (the runner holds at most one).
    static size_t LoadedCount();
    // Why the last LoadModule failed: the system's reason when the library could not be loaded,
    // or what went wrong creating the component; empty after a load that succeeded.
    static const std::string& LastLoadError();
};

} // namespace corvane

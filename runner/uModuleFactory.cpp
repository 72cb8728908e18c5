/*
 * Loads the link library by file name, has its FindComp export create the named component, asks
 * that component for the requested interface and keeps library, component and interface together
 * as one TLoadedItem in a list shared by the whole module. UnloadModule finds an item by its
 * interface pointer, releases the interface and then destroys the item, which frees the component
 * before the library. Finalize destroys whatever is still loaded. LastError holds the reason for
 * the latest failed load and is cleared as soon as a library file loads.
 */
#include "uModuleFactory.h"

#include "WizardVar.h"
#include "uMessageSink.h"

namespace corvane {
namespace {

// The module-wide list of loaded items; it lives from runner start to runner end.
std::vector<std::unique_ptr<TLoadedItem>>& LoadedItems() {
    // As a function-local static, the list exists from its first use on, whatever order the
    // statics of other files are set up in.
    static std::vector<std::unique_ptr<TLoadedItem>> items;
    return items;
}

// Reason for the latest failed LoadModule; LoadModule writes it and LastLoadError reads it.
std::string& LastError() {
    static std::string text;
    return text;
}

// Every interface pointer is also a pointer to the base unknown interface.
void ReleaseInterface(void* intf) {
    if (intf)
        static_cast<IUnknownABI*>(intf)->Release();
}

} // namespace

// Intf is only cleared here, never released; UnloadModule releases it before it destroys the item.
TLoadedItem::~TLoadedItem() {
    TraceLog("TLoadedItem.Destroy  성공1");
    Intf = nullptr;
    TraceLog("TLoadedItem.Destroy  성공2");
    if (Comp)
        Comp->Free();
    Comp = nullptr;
    TraceLog("TLoadedItem.Destroy  성공3");
    FreeLibraryFile(Lib);
    Lib = nullptr;
    TraceLog("TLoadedItem.Destroy  성공4");
}

bool TModuleFactory::LoadModule(const std::string& libName, const std::string& className, void*& intf,
                                const TGUID& iid) {
    TraceLog("LoadLibrary 시작 [" + libName + "]");
    IComponentABI* comp = nullptr;
    intf = nullptr;

    std::string reason;
    TLibHandle lib = LoadLibraryFile(libName, reason);
    if (!lib) {
        LastError() = reason;
        TraceLog("LoadLibrary 실패 [" + libName + "]" + reason);
        return false;
    }
    // Cleared once the file loads, so a later failure in this call overwrites it and a full
    // success leaves it empty.
    LastError().clear();
    TraceLog("LoadLibrary 성공 [" + libName + "]");

    try {
        TraceLog("FindComp 함수 찾기 시작");
        auto findComp = reinterpret_cast<FindCompFn>(LibrarySymbol(lib, "FindComp"));
        if (!findComp)
            throw EModuleFactoryError("\"FindComp\" 함수를 찾을 수 없습니다 [" + libName + "]");
        TraceLog("FindComp 함수 실행 시작 [" + className + "]");
        // The host interface is never assigned in the runner: the library always receives none.
        findComp(className.c_str(), &comp, nullptr);
        TraceLog("FindComp 함수 실행 성공 [" + className + "]");

        void* obtained = nullptr;
        // Success needs a component, S_OK_ and a non-null pointer; any other outcome frees what
        // was made and returns false without throwing.
        if (comp && comp->QueryInterface(iid, &obtained) == S_OK_ && obtained) {
            intf = obtained;
            TraceLog("outInterface 성공 [" + std::string(comp->ClassName()) + "]");
            auto item = std::make_unique<TLoadedItem>();
            item->Lib = lib;
            item->Comp = comp;
            item->Intf = intf;
            LoadedItems().push_back(std::move(item));
            return true;
        }
        TraceLog("outInterface 실패");
        LastError() = comp ? "구성요소에 인터페이스가 없습니다 [" + className + "]"
                           : "구성요소를 만들 수 없습니다 [" + className + "]";
        if (comp)
            comp->Free();
        FreeLibraryFile(lib);
        return false;
    } catch (const std::exception& e) {
        LastError() = e.what();
        ShowMessage(e.what());
        // Nothing is recorded, so nothing would ever unload what was loaded here.
        if (comp)
            comp->Free();
        FreeLibraryFile(lib);
        intf = nullptr;
        // The thrown message is generic; the specific reason stays in LastError for LastLoadError.
        throw EModuleFactoryError("클래스가 존재하지 않습니다.");
    }
}

bool TModuleFactory::UnloadModule(void*& intf) {
    if (!intf)
        return false;
    TraceLog("Interface 찾기 시작");
    auto& items = LoadedItems();
    // Searching from the newest item means the latest load that holds this pointer is the one torn
    // down.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if ((*it)->Intf != intf)
            continue;
        TraceLog("Interface 모듈제거 시작 [" + std::string((*it)->Comp ? (*it)->Comp->ClassName() : "") +
                 "]");
        std::unique_ptr<TLoadedItem> item = std::move(*it);
        // std::next(it).base() is the forward iterator to the element the reverse iterator points
        // at.
        items.erase(std::next(it).base());
        TraceLog("Interface 모듈제거 성공1");
        // The interface is released while its code is still loaded; item.reset() then frees the
        // component and unloads the library.
        ReleaseInterface(intf);
        intf = nullptr;
        TraceLog("Interface 모듈제거 성공2");
        item.reset();
        TraceLog("Interface 모듈제거 성공3");
        TraceLog("Interface 모듈제거 성공4");
        return true;
    }
    TraceLog("Interface 모듈제거 성공6");
    // Not found: the reference is still released once and emptied, but no library is unloaded.
    ReleaseInterface(intf);
    intf = nullptr;
    TraceLog("Interface 모듈제거 성공7");
    return false;
}

void TModuleFactory::Finalize() {
    TraceLog("finalization  시작");
    TraceLog("finalization  시작2");
    auto& items = LoadedItems();
    // pop_back destroys the newest item first, so items go in reverse load order.
    while (!items.empty())
        items.pop_back();
    TraceLog("finalization  끝");
}

size_t TModuleFactory::LoadedCount() {
    return LoadedItems().size();
}

const std::string& TModuleFactory::LastLoadError() {
    return LastError();
}

} // namespace corvane

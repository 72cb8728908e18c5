#pragma once

// The binary surface between the runner and the link library (cvLink.so / cvLink.dll).
// Only this header crosses the boundary. Texts are UTF-8, NUL-terminated. The runner loads the
// library by file name, calls FindComp("TCorvane_Link", &comp, nullptr), asks the component for
// ICorvane_Link by IID, calls it, releases the interface, frees the component (comp->Free(), which
// runs library code) and only then unloads the library.

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define CORVANE_STDCALL __stdcall
#define CORVANE_EXPORT extern "C" __declspec(dllexport)
#else
#define CORVANE_STDCALL
#define CORVANE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace corvane {

struct TGUID {
    uint32_t D1;
    uint16_t D2;
    uint16_t D3;
    uint8_t D4[8];
    bool operator==(const TGUID& o) const { return std::memcmp(this, &o, sizeof(TGUID)) == 0; }
};

constexpr int32_t S_OK_ = 0;
constexpr int32_t E_NOINTERFACE_ = static_cast<int32_t>(0x80004002u);

// {00000000-0000-0000-C000-000000000046}
constexpr TGUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknownABI {
    virtual int32_t CORVANE_STDCALL QueryInterface(const TGUID& iid, void** out) = 0;
    virtual uint32_t CORVANE_STDCALL AddRef() = 0;
    virtual uint32_t CORVANE_STDCALL Release() = 0;

protected:
    ~IUnknownABI() = default;
};

// {50802F67-9A20-4634-9216-0A37A706EAA2}
constexpr TGUID IID_ICorvane_Link{
    0x50802F67, 0x9A20, 0x4634, {0x92, 0x16, 0x0A, 0x37, 0xA7, 0x06, 0xEA, 0xA2}};

struct ICorvane_Link : IUnknownABI {
    // Slot 1: one link run. Dates are "" (whole period) or "YYYYMMDD"/the runner's date texts.
    virtual bool CORVANE_STDCALL CorvaneLink(const char* fromDate, const char* toDate, bool devMode) = 0;
    // Slot 2: the batch registration of master data.
    virtual bool CORVANE_STDCALL CorvaneBatchLink(const char* fromDate, const char* toDate, bool devMode) = 0;

protected:
    ~ICorvane_Link() = default;
};

// What a link run reports while it works, so the runner can show where a long run is and count
// the records of every step. Texts are UTF-8 and valid only during the call.
struct TLinkProgressEvent {
    enum : int32_t { StepStarted = 1, StepEnded = 2 };
    int32_t Kind;
    const char* Site; // the site's or connection's name, "" for a step of no site
    const char* Step; // the step as the run log names it: "부서 연동"
    // StepEnded only: 1 when the step succeeded; the records it sent or received and booked, and
    // those that failed; -1 for a step that does not count records.
    int32_t Ok;
    int64_t Succeeded;
    int64_t Failed;
};
using TLinkProgressFn = void(CORVANE_STDCALL*)(void* context, const TLinkProgressEvent* event);

// {7C1D3A52-4B8E-4F0A-9D61-2E5B8C4F1A37}
constexpr TGUID IID_ICorvane_LinkProgress{
    0x7C1D3A52, 0x4B8E, 0x4F0A, {0x9D, 0x61, 0x2E, 0x5B, 0x8C, 0x4F, 0x1A, 0x37}};

// Asked of the component beside ICorvane_Link; a library without it simply reports nothing.
struct ICorvane_LinkProgress : IUnknownABI {
    // The component calls fn(context, event) during CorvaneLink, on the calling thread, until it
    // is set again; nullptr stops the reports.
    virtual void CORVANE_STDCALL SetLinkProgress(TLinkProgressFn fn, void* context) = 0;

protected:
    ~ICorvane_LinkProgress() = default;
};

// Host services interface; nothing calls it, the runner always passes nullptr.
struct IAppLib : IUnknownABI {
protected:
    ~IAppLib() = default;
};

// A link component as the runner holds it: it can be asked for interfaces and freed.
// Reference counting is inert; Free() destroys the component inside the library.
struct IComponentABI {
    virtual int32_t CORVANE_STDCALL QueryInterface(const TGUID& iid, void** out) = 0;
    virtual const char* CORVANE_STDCALL ClassName() const = 0;
    virtual void CORVANE_STDCALL Free() = 0;

protected:
    ~IComponentABI() = default;
};

} // namespace corvane

// Exports of the link library. FindComp creates the component registered under className and stores
// it in *comp (true), or leaves *comp untouched (false). DestroyComp does nothing and returns true.
using FindCompFn = bool(CORVANE_STDCALL*)(const char* className, corvane::IComponentABI** comp,
                                          corvane::IAppLib* appLib);
using DestroyCompFn = bool(CORVANE_STDCALL*)(void* comp);

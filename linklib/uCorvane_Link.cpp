#include "uCorvane_Link.h"

#include "WizardVar.h"
#include "uLink_Module.h"
#include "uMessageSink.h"
#include "uSecretMask.h"
#include "uSettingsCatalog.h"
#include "uStagingLink.h"

namespace corvane {

TCorvane_Link::TCorvane_Link(TComponent* Owner, const TComponentRegistry& Registry)
    : TComponent(Owner, kCorvaneLinkClass), registry_(Registry) {
    LoadProjectKind(linkKind_);
}

TCorvane_Link::~TCorvane_Link() = default;

int32_t CORVANE_STDCALL TCorvane_Link::QueryInterface(const TGUID& iid, void** out) {
    if (!out)
        return E_NOINTERFACE_;
    if (iid == IID_ICorvane_Link || iid == IID_IUnknown) {
        *out = static_cast<ICorvane_Link*>(this);
        return S_OK_;
    }
    if (iid == IID_ICorvane_LinkProgress) {
        *out = static_cast<ICorvane_LinkProgress*>(this);
        return S_OK_;
    }
    *out = nullptr;
    return E_NOINTERFACE_;
}

std::vector<TLinkDispatchEntry> TCorvane_Link::LinkModulesFor(const std::string& LinkKind) {
    // Keen_Spend and Fenwold report their failures with the Orvanta text, as they always have.
    if (LinkKind == kPellomyLink || LinkKind == kQueldaLink)
        return {{kKeenSpendLinkClass, "Orvanta 연동실패", "CorvaneLink : "}};
    if (LinkKind == kFenwoldLink)
        return {{kFenwoldLinkClass, "Orvanta 연동실패", ""}};
    return {{kMarlo2LinkClass, "MARLO2.0 연동실패", ""}, {kOrvantaLinkClass, "Orvanta 연동실패", ""}};
}

void TCorvane_Link::RunLinkModule(const TLinkDispatchEntry& Entry, const std::string& FromDate,
                                  const std::string& ToDate, bool DevModeArg) {
    // The module's constructor picks the development or production endpoint from DevMode.
    DevMode = DevModeArg;
    std::unique_ptr<TComponent> component;
    try {
        component = registry_.Create(Entry.ClassName, nullptr);
        auto* module = dynamic_cast<TLinkModule*>(component.get());
        if (!module)
            throw std::runtime_error(std::string("연동 모듈이 아닙니다 [") + Entry.ClassName + "]");
        if (progress_)
            module->SetStepReporter(
                [this](const TLinkProgressEvent& event) { progress_(progressContext_, &event); });
        if (!module->BaseInfoLink(FromDate, ToDate)) {
            LinkResult = false;
            TraceLog(Entry.FailureText);
        }
    } catch (const std::exception& e) {
        FailLinkModule(Entry, e.what());
    } catch (...) {
        FailLinkModule(Entry, "알 수 없는 오류");
    }
    component.reset();
}

void TCorvane_Link::FailLinkModule(const TLinkDispatchEntry& Entry, const std::string& Cause) {
    LinkResult = false;
    TraceLog(std::string(Entry.ErrorPrefix) + Cause);
    // A module that could not be created or could not start (a settings file it cannot read, a
    // module missing from the library) has written no line: without one, the run log would show
    // the previous run's lines beside this failed run.
    AddRunLog(std::string(Entry.FailureText) + " : " + MaskSecrets(Cause));
}

void CORVANE_STDCALL TCorvane_Link::SetLinkProgress(TLinkProgressFn fn, void* context) {
    progress_ = fn;
    progressContext_ = context;
}

bool CORVANE_STDCALL TCorvane_Link::CorvaneLink(const char* FromDate, const char* ToDate, bool DevModeArg) {
    try {
        const std::string from = FromDate ? FromDate : "";
        const std::string to = ToDate ? ToDate : "";
        TraceLog("CorvaneLink 시작");
        LinkResult = true;
        // The file must hold exactly this run's lines.
        RunLogBuffer.reset();
        for (const auto& entry : LinkModulesFor(linkKind_))
            RunLinkModule(entry, from, to, DevModeArg);
        // Every site and connection a module takes up writes at least one line, and so does a
        // module that fails: a run without any line found no site or connection registered for
        // its kind. That is no successful run; the administrator must see that nothing is linked.
        if (!RunLogBuffer || RunLogBuffer->empty()) {
            LinkResult = false;
            AddRunLog(kNothingToLinkText);
        }
    } catch (...) {
        LinkResult = false;
    }
    // A run whose record could not be written (a full disk) must not pass for a success.
    if (RunLogBuffer && !RunLogBuffer->empty() && !SaveRunLog())
        LinkResult = false;
    RunLogBuffer.reset();
    TraceLog("CorvaneLink 종료");
    return LinkResult;
}

bool CORVANE_STDCALL TCorvane_Link::CorvaneBatchLink(const char* FromDate, const char* ToDate,
                                                     bool DevModeArg) {
    bool result = false;
    try {
        const std::string from = FromDate ? FromDate : "";
        const std::string to = ToDate ? ToDate : "";
        TraceLog("CorvaneBatchLink 시작");
        DevMode = DevModeArg;
        std::unique_ptr<TComponent> component;
        try {
            component = registry_.Create(kBatchLinkClass, nullptr);
            auto* module = dynamic_cast<TLinkModule*>(component.get());
            if (!module)
                throw std::runtime_error(std::string("연동 모듈이 아닙니다 [") + kBatchLinkClass + "]");
            if (module->BaseInfoLink(from, to))
                result = true;
            else
                TraceLog("일괄등록 연동실패");
        } catch (const std::exception& e) {
            TraceLog(e.what());
        }
        component.reset();
        if (result)
            TraceLog("CorvaneBatchLink 종료");
    } catch (...) {
        result = false;
    }
    // The batch writes no run log; a stray line must not end up in the next run's file.
    RunLogBuffer.reset();
    return result;
}

void TCorvane_Link::LoadProjectKind(std::string& Kind) {
    Kind.clear();
    if (!ProjectKindFileExists()) {
        ShowMessage(ProjectKindFileName() + "경로에 저장값이 없습니다.");
        return;
    }
    Kind = ReadProjectKind();
}

void RegisterFrameClasses(TComponentRegistry& Registry) {
    Registry.RegisterClass<TCorvane_Link>(kCorvaneLinkClass);
}

} // namespace corvane

#pragma once

// TCorvane_Link: the entry component of the link library. The runner creates it once through
// FindComp("TCorvane_Link"), asks it for ICorvane_Link and calls CorvaneLink on every run; the
// component picks the link modules by the installation's link kind, creates each from the class
// registry, runs it and frees it. Its class-level operations are what every link module uses:
// the settings readers, the Corvane web API client and the result-code table.

#include "IICorvane_Link.h"
#include "uComponentRegistry.h"
#include "uCorvane_Api.h"
#include "uLinkKinds.h"
#include "uTbl_DB_Info.h"
#include "uTbl_Site_Info.h"

#include <string>
#include <vector>

namespace corvane {

// One module of a link run: its class, the trace text when its entry operation returns false, and
// what goes in front of the message of an error it raises.
struct TLinkDispatchEntry {
    const char* ClassName;
    const char* FailureText;
    const char* ErrorPrefix;
};

// The run-log line of a run that found nothing to link.
inline constexpr const char* kNothingToLinkText = "등록된 사업장이나 DB연결정보가 없어 연동하지 않았습니다";

class TCorvane_Link : public TComponent, public ICorvane_Link, public ICorvane_LinkProgress {
public:
    // Reads the link kind (LoadProjectKind). Registry is where the link modules come from.
    TCorvane_Link(TComponent* Owner, const TComponentRegistry& Registry);
    ~TCorvane_Link() override;

    const std::string& LinkKind() const { return linkKind_; }

    // The modules of one link run for a link kind, in order (exact, case-sensitive comparison):
    // "PELLOMY_LINK" / "QUELDA_LINK": TOrvanta_Keen_Spend; "FENWOLD_LINK": TOrvanta_Fenwold;
    // anything else: TMarlo2_Link, then TOrvanta_Link.
    static std::vector<TLinkDispatchEntry> LinkModulesFor(const std::string& LinkKind);

    // ICorvane_Link. Texts are UTF-8; a null text counts as empty. Nothing is raised across.
    int32_t CORVANE_STDCALL QueryInterface(const TGUID& iid, void** out) override;
    uint32_t CORVANE_STDCALL AddRef() override { return 1; }
    uint32_t CORVANE_STDCALL Release() override { return 1; }
    bool CORVANE_STDCALL CorvaneLink(const char* FromDate, const char* ToDate, bool DevMode) override;
    bool CORVANE_STDCALL CorvaneBatchLink(const char* FromDate, const char* ToDate, bool DevMode) override;
    // ICorvane_LinkProgress: every step of the modules of a run is reported to fn.
    void CORVANE_STDCALL SetLinkProgress(TLinkProgressFn fn, void* context) override;

    // Class-level operations. Settings files are read at the moment of the call; a missing file
    // or key reads as empty text.
    // CorvaneApiURL := DEV_URL of "ini/CorvaneURL.ini" when DevMode is on, else REAL_URL.
    static void LoadCorvaneURL();
    // SITEKEY and CERT_KEY of "ini/CorvaneInfo.ini".
    static void LoadCorvaneInfo(std::string& SiteKey, std::string& CertKey);
    // Appends one record per section of "ini/MarloDBinfo.ini" / "ini/MarloSiteInfo.ini", in file order.
    static void LoadDBInfoList(TDBInfoList& List);
    static void LoadSiteInfoList(TSiteInfoList& List);
    // PROJECT_NAME of the section "PROJECT_KIND" of "ini/ProjectKind.ini". A missing file shows the
    // full file name followed by "경로에 저장값이 없습니다." and gives the empty kind.
    static void LoadProjectKind(std::string& Kind);
    // SITEKEY, USE_INTT_ID, BSNN_NO, BSUN_ID, PTL_ID, CHNL_ID and ID of "ini/PellomyInfo.ini".
    static void LoadPellomyInfo(std::string& SiteKey, std::string& UseInttId, std::string& BsnnNo,
                                std::string& BsunId, std::string& PtlId, std::string& ChnlId,
                                std::string& Id);
    // PellomyDeptURL and PellomyURL := the DEV_ pair of "ini/PellomyURL.ini" when DevMode is on,
    // else the REAL_ pair.
    static void LoadPellomyURL();

private:
    void RunLinkModule(const TLinkDispatchEntry& Entry, const std::string& FromDate,
                       const std::string& ToDate, bool DevModeArg);
    // A module that raised: LinkResult false, its error traced and one run-log line naming the cause.
    void FailLinkModule(const TLinkDispatchEntry& Entry, const std::string& Cause);

    const TComponentRegistry& registry_;
    std::string linkKind_;
    TLinkProgressFn progress_ = nullptr;
    void* progressContext_ = nullptr;
};

// Registers the frame's own component class (TCorvane_Link).
void RegisterFrameClasses(TComponentRegistry& Registry);

} // namespace corvane

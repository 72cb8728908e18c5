#pragma once

// TOrvanta_Keen_Spend: the link run of a Pellomy or QUELDA installation. Data flows from the
// expense service into the Orvanta ERP: departments into LK_BA_DEPT (taken over by
// proc_ProcessDeptCD) per database of "ini/MarloDBinfo.ini", then per site corporate cards into
// CATS_TMP_CARDINFO and LK_CATS_TMP_CARDINFO and card resolutions into CATS_TMP_APPROVAL.

#include "uLink_Module.h"
#include "uPellomy_Api.h"

#include <string>

namespace corvane {

class TOrvanta_Keen_Spend : public TLinkModule {
public:
    // Reads PellomyURL, PellomyInfo, the database list, the site list and the link kind.
    explicit TOrvanta_Keen_Spend(TComponent* Owner);
    ~TOrvanta_Keen_Spend() override;

    // Department pass per MS-SQL database, then the card passes per MS-SQL site. False when a
    // site's database cannot be connected; the sites after it are not processed.
    bool BaseInfoLink(const std::string& From, const std::string& To) override;
    // The card and card resolution steps of one site; false when its database cannot be connected.
    bool BaseInfoLinkForOVT(const TTbl_Site_INFO& Site);

    // The departments of one business unit into the open transaction; raises on failure.
    void LinkDeptForOVT(const std::string& BsunId);
    // The corporate cards, each in both card tables or in neither; true when none failed.
    bool LinkCardForOVT();
    // The card resolutions of the run's period; true when none failed. Raises when the call fails.
    bool LinkCardResollistForOVT();
    // One card; false (traced) when it could not be stored.
    bool UpdateCardInfo(const TJson& Card);
    // One resolution; false (traced) when it could not be written.
    bool UpdateCardResolution(const TJson& Resolution);

    const TStepCounts& CardCounts() const { return cardCounts_; }
    const TStepCounts& ResolutionCounts() const { return resolutionCounts_; }

private:
    TPellomyClient client_;
    TPellomyIdentity identity_;
    std::string bsunIds_;
    std::string linkKind_;
    std::string bizNo_; // BIZ_NO of the site being processed
    TStepCounts cardCounts_;
    TStepCounts resolutionCounts_;
};

} // namespace corvane

#include "uMarlo2_Link.h"

#include "WizardVar.h"

namespace corvane {

namespace {

const TLinkLine kMarlo2Line{"Marlo2.0",
                            kMarlo2LinkClass,
                            kFirebirdDbKind,
                            TLinkConnection::Firebird,
                            " : 사용용도 연동",
                            true,
                            // One statement per paid line, as the line has always flagged them.
                            1,
                            "LinkCardResollist",
                            // The workplace is known to the service by its link key; business
                            // section names go out whole.
                            {"CORVANE_LINK_KEY", TNameCut::WhileSending, 0, "DISP_SEQ", true}};

} // namespace

std::string ReshapeDate8(const std::string& Date) {
    auto part = [&](std::size_t from, std::size_t count) {
        return from < Date.size() ? Date.substr(from, count) : std::string();
    };
    return part(0, 4) + part(5, 2) + part(8, 2);
}

TMarlo2_Link::TMarlo2_Link(TComponent* Owner) : TStagingLink(Owner, kMarlo2Line) {}

TMarlo2_Link::~TMarlo2_Link() = default;

void TMarlo2_Link::BeginRun(const std::string& From, const std::string& To) {
    TraceLog("VarCORVANE_API_URL\r\n" + Addresses.Corvane.Url);
    TStagingLink::BeginRun(ReshapeDate8(From), ReshapeDate8(To));
}

void RegisterMarlo2LinkClasses(TComponentRegistry& Registry) {
    Registry.RegisterClass<TMarlo2_Link>(kMarlo2LinkClass);
}

} // namespace corvane

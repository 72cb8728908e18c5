#include "LinkTestContext.h"

#include "WizardVar.h"
#include "uLinkClasses.h"
#include "uLink_Module.h"

#include <algorithm>

namespace corvane::test {

std::vector<std::string> TErpTestContext::PushTables() const {
    return {"LK_BA_SITE",     "LK_BA_DEPT",   "LK_BA_BIZSECTION",
            "LK_BA_EMP_INFO", "LK_SL_ACC_CD", "LK_BA_ARAP_CD"};
}

std::vector<std::string> RunLogLines() {
    std::vector<std::string> lines;
    if (!RunLogBuffer)
        return lines;
    for (const auto& l : *RunLogBuffer) {
        auto end = l.find("] ");
        lines.push_back(end == std::string::npos ? l : l.substr(end + 2));
    }
    return lines;
}

std::vector<std::string> SiteRunLog(const TErpTestContext& context, const std::vector<std::string>& failed) {
    std::vector<std::string> lines;
    for (const auto& step : context.StepTexts()) {
        const bool fails = std::find(failed.begin(), failed.end(), step) != failed.end();
        lines.push_back(context.SiteName() + step + (fails ? " 실패" : " 성공"));
    }
    return lines;
}

bool RunLinkModule(const std::string& className, const std::string& from, const std::string& to) {
    LinkResult = true;
    RunLogBuffer.reset();
    auto component = LinkRegistry().Create(className, nullptr);
    auto* module = dynamic_cast<TLinkModule*>(component.get());
    if (!module)
        throw std::runtime_error(className + " is not a link module");
    return module->BaseInfoLink(from, to);
}

} // namespace corvane::test

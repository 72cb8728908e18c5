/*
 * Pulls resolution lists from the service, books them, counts the outcome and sends a receipt for
 * the lines taken in. RunResolutionPull fixes the order: fetch, apply, count, commit, then
 * confirm. The receipt therefore goes out only after the booked work is committed.
 * BookResolutionsOnce first looks up the lines already in LK_FC_COA_KGAAP. It hands only the other
 * lines to the booking callback and marks the found ones as succeeded. Every function here reads
 * and writes the lines under "RESOL_REC", and the success value they compare against is
 * kResolutionSuccess.
 */
#include "uResolutionPull.h"

#include "WizardVar.h"

#include <map>
#include <set>

namespace corvane {

namespace {

// The member as the service sent it (a number stays a number), "" when missing.
TJson MemberOrEmpty(const TJson& object, const char* key) {
    // A null member counts as missing and becomes "".
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? TJson("") : *it;
}

} // namespace

// A RESP_DATA that is absent, not an array, empty or without an object first element gives an
// empty RESOL_REC. Only a RESOL_REC that is present and neither null nor an array raises.
TJson FetchResolutionList(const TLinkCredentials& cred, const std::string& apiKey, const std::string& bizNo,
                          const std::string& errorPrefix) {
    TJson request = NewCorvaneRequest(cred.CertKey, apiKey, cred.SiteKey);
    request["REQ_DATA"][0]["BIZ_NO"] = bizNo;
    TJson answer = PostCorvaneChecked(cred.Service, request, errorPrefix);

    TJson list = TJson::object();
    list["RESOL_REC"] = TJson::array();
    auto data = answer.find("RESP_DATA");
    if (data == answer.end() || !data->is_array() || data->empty() || !(*data)[0].is_object())
        return list;
    auto rec = (*data)[0].find("RESOL_REC");
    if (rec == (*data)[0].end() || rec->is_null())
        return list;
    if (!rec->is_array())
        throw ECorvaneApiError("RESOL_REC is not an array: " + rec->dump());
    // Moved, not copied: a large answer is held once.
    list["RESOL_REC"] = std::move(*rec);
    return list;
}

void RequireStepTransaction(TDbConnection& connection) {
    // Fails the step with ELinkStepError when the connection's transaction is no longer alive.
    if (!connection.TransactionAlive())
        throw ELinkStepError(connection.Name() + " 트랜잭션이 유실되어 작업을 저장하지 못했습니다.");
}

void SendResolutionReceipt(const TLinkCredentials& cred, const TJson& list, const std::string& traceName,
                           const std::string& errorPrefix) {
    TraceLog(traceName + " 시작");
    TraceAndRethrow([&] {
        TJson received = TJson::array();
        // Only lines whose SUCCESS equals kResolutionSuccess are acknowledged; a list with none
        // still posts an empty RCV_REC.
        for (const auto& r : list.at("RESOL_REC"))
            if (JsonText(r, "SUCCESS") == kResolutionSuccess)
                received.push_back({{"APPR_SEQ_NO", MemberOrEmpty(r, "APPR_SEQ_NO")},
                                    {"RESOLLIST_SEQ_NO", MemberOrEmpty(r, "RESOLLIST_SEQ_NO")}});
        TJson request = NewCorvaneRequest(cred.CertKey, "resollist_rcv_c001", cred.SiteKey);
        request["REQ_DATA"][0]["RCV_REC"] = std::move(received);
        PostCorvaneChecked(cred.Service, request, errorPrefix);
    });
    TraceLog(traceName + " 종료");
}

void BookResolutionsOnce(TDbQuery& reader, TJson& list, const std::function<void(TJson&)>& book) {
    TJson& lines = list["RESOL_REC"];
    // The booked line numbers of every resolution number in the list, one look-up per number.
    std::map<std::string, std::set<std::string>> booked;
    for (const auto& line : lines) {
        const std::string appr = line.is_object() ? JsonText(line, "APPR_SEQ_NO") : std::string();
        // One query per distinct APPR_SEQ_NO: lines A/1, A/2 and B/1 cost two look-ups. Lines with
        // no number are never looked up.
        if (appr.empty() || booked.count(appr))
            continue;
        auto& numbers = booked[appr];
        reader.Close();
        reader.SetSQL("SELECT RESOLLIST_SEQ_NO FROM LK_FC_COA_KGAAP WHERE APPR_SEQ_NO = :appr_seq_no");
        reader.ParamText("appr_seq_no", appr);
        reader.Open();
        for (reader.First(); !reader.Eof(); reader.Next())
            numbers.insert(reader.FieldByName("RESOLLIST_SEQ_NO"));
    }
    auto isBooked = [&](const TJson& line) {
        if (!line.is_object())
            return false;
        const std::string appr = JsonText(line, "APPR_SEQ_NO");
        const std::string seq = JsonText(line, "RESOLLIST_SEQ_NO");
        // The empty checks run before booked[appr], so a line without a number never adds an entry
        // to the map.
        return !appr.empty() && !seq.empty() && booked[appr].count(seq) > 0;
    };

    TJson pending = TJson::object();
    pending["RESOL_REC"] = TJson::array();
    std::vector<bool> already(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        already[i] = isBooked(lines[i]);
        if (already[i])
            TraceLog("이미 반영된 결의내역 재확인: APPR_SEQ_NO " + JsonText(lines[i], "APPR_SEQ_NO") +
                     ", RESOLLIST_SEQ_NO " + JsonText(lines[i], "RESOLLIST_SEQ_NO"));
        // A booked line becomes null instead of being dropped, so pending keeps the indices of
        // lines; book has to keep that size and order for the copy back below.
        pending["RESOL_REC"].push_back(already[i] ? TJson() : lines[i]);
    }
    book(pending);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (already[i])
            lines[i]["SUCCESS"] = kResolutionSuccess;
        else
            lines[i] = pending["RESOL_REC"][i];
    }
}

TResolutionCounts CountResolutions(const TJson& list) {
    TResolutionCounts counts;
    for (const auto& r : list.at("RESOL_REC")) {
        // A line without SUCCESS, or with any other value, counts as a failure.
        if (JsonText(r, "SUCCESS") == kResolutionSuccess)
            ++counts.Success;
        else
            ++counts.Failure;
    }
    return counts;
}

bool RunResolutionPull(const std::string& traceName, TStepCounts& counts, const std::function<TJson()>& fetch,
                       const std::function<void(TJson&)>& apply, const std::function<void()>& commit,
                       const std::function<void(const TJson&)>& confirm) {
    TraceLog(traceName + " 시작");
    return TraceAndRethrow([&] {
        TJson list = fetch();
        // An empty list returns true at once, leaves counts untouched and traces no " 종료".
        if (list["RESOL_REC"].empty())
            return true;
        apply(list);
        const auto taken = CountResolutions(list);
        counts = {taken.Success, taken.Failure};
        // The commit comes before confirm, so the service hears only of lines that are stored; an
        // error in confirm still leaves them committed.
        commit();
        confirm(list);
        // Any failed line makes the pull return false, after the commit and the receipt.
        if (counts.Fail != 0)
            return false;
        TraceLog(traceName + " 종료");
        return true;
    });
}

} // namespace corvane

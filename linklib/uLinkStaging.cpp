#include "uLinkStaging.h"

#include "WizardVar.h"
#include "uCodePage.h"

#include <map>
#include <set>

namespace corvane {

namespace {

// The member as the service sent it (a number stays a number), "" when missing.
TJson MemberOrEmpty(const TJson& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? TJson("") : *it;
}

std::string ProcGbOf(const TDbQuery& q, TProcGbRule rule) {
    const bool deleted = q.FieldByName("DEL_YN") == "Y";
    if (rule == TProcGbRule::DeletedOrUnused && (deleted || q.FieldByName("USE_YN") == "N"))
        return "D";
    return deleted ? "D" : "C";
}

} // namespace

TJson BuildRecordArray(TDbQuery& q, TProcGbRule procGb, const std::vector<TRecordField>& fields) {
    TJson records = TJson::array();
    for (q.First(); !q.Eof(); q.Next()) {
        TJson rec = TJson::object();
        if (procGb != TProcGbRule::None)
            rec["PROC_GB"] = ProcGbOf(q, procGb);
        for (const auto& f : fields) {
            if (f.Column.empty())
                rec[f.Key] = f.Constant;
            else if (f.MaxChars > 0)
                rec[f.Key] = Utf8FirstChars(q.FieldByName(f.Column), f.MaxChars);
            else
                rec[f.Key] = q.FieldByName(f.Column);
        }
        records.push_back(std::move(rec));
    }
    return records;
}

std::vector<TMarkKey> CollectMarkKeys(TDbQuery& q, const TMarkTarget& target) {
    std::vector<TMarkKey> keys;
    keys.reserve(q.RecordCount());
    for (q.First(); !q.Eof(); q.Next())
        keys.push_back(
            {q.FieldByName(target.ValueField), target.ByBaseYear ? q.FieldByName("BASE_YEAR") : ""});
    return keys;
}

void MarkRowsSent(TDbQuery& exec, const std::string& tracePrefix, const TMarkTarget& target,
                  const std::vector<TMarkKey>& keys) {
    // Rows of one base year share a statement; the empty year marks by the key alone, exactly as
    // the single-row update does. Repeated keys are sent once.
    std::map<std::string, std::vector<std::string>> byYear;
    std::map<std::string, std::set<std::string>> seen;
    for (const auto& k : keys)
        if (seen[k.BaseYear].insert(k.Value).second)
            byYear[k.BaseYear].push_back(k.Value);

    for (const auto& [year, values] : byYear) {
        for (std::size_t start = 0; start < values.size(); start += kMarkBatchSize) {
            const std::size_t end = std::min(values.size(), start + kMarkBatchSize);
            TraceLog(tracePrefix + " Corvane 연동상태 업데이트 시작");
            try {
                std::string sql = "UPDATE " + target.Table +
                                  " SET TRMS_STS = 'EE' WHERE LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')";
                sql += " AND " + target.KeyColumn + " IN (";
                for (std::size_t i = start; i < end; ++i)
                    sql += (i == start ? ":k" : ", :k") + std::to_string(i - start);
                sql += ")";
                if (!year.empty())
                    sql += " AND BASE_YEAR = :base_year";
                exec.Close();
                exec.SetSQL(sql);
                for (std::size_t i = start; i < end; ++i)
                    exec.ParamText("k" + std::to_string(i - start), values[i]);
                if (!year.empty())
                    exec.ParamText("base_year", year);
                exec.ExecSQL();
            } catch (const std::exception& e) {
                TraceLog(tracePrefix + " Corvane 연동여부 설정 실패: " + e.what());
                throw ELinkStepError(tracePrefix + " Corvane 연동상태 업데이트 실패");
            }
            TraceLog(tracePrefix + " Corvane 연동상태 업데이트  종료");
        }
    }
}

void RunPushStep(const TPushStep& step, TDbQuery& reader, TDbQuery& writer, const TLinkCredentials& cred,
                 const std::string& markTracePrefix) {
    TraceLog(step.TraceName + " 시작");
    reader.Close();
    reader.SetSQL(step.PendingSql);
    for (const auto& [name, value] : step.PendingParams)
        reader.Param(name, value);
    reader.Open();
    if (reader.IsEmpty())
        return;

    try {
        TJson request = NewCorvaneRequest(cred.CertKey, step.ApiKey, cred.SiteKey);
        request["REQ_DATA"][0][step.RecordKey] = BuildRecordArray(reader, step.ProcGb, step.Fields);
        PostCorvaneChecked(request, step.ErrorPrefix);
        MarkRowsSent(writer, markTracePrefix, step.Mark, CollectMarkKeys(reader, step.Mark));
    } catch (const std::exception& e) {
        TraceLog(e.what());
        throw;
    }
    TraceLog(step.TraceName + " 종료");
}

TJson FetchResolutionList(const TLinkCredentials& cred, const std::string& apiKey, const std::string& bizNo,
                          const std::string& errorPrefix) {
    TJson request = NewCorvaneRequest(cred.CertKey, apiKey, cred.SiteKey);
    request["REQ_DATA"][0]["BIZ_NO"] = bizNo;
    const TJson answer = PostCorvaneChecked(request, errorPrefix);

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
    for (const auto& r : *rec)
        list["RESOL_REC"].push_back(r);
    return list;
}

void RequireStepTransaction(TDbConnection& connection) {
    if (!connection.TransactionAlive())
        throw ELinkStepError(connection.Name() + " 트랜잭션이 유실되어 작업을 저장하지 못했습니다.");
}

void SendResolutionReceipt(const TLinkCredentials& cred, const TJson& list, TDbConnection& written,
                           const std::string& traceName, const std::string& errorPrefix) {
    TraceLog(traceName + " 시작");
    try {
        RequireStepTransaction(written);
        TJson received = TJson::array();
        for (const auto& r : list.at("RESOL_REC"))
            if (JsonText(r, "SUCCESS") == kResolutionSuccess)
                received.push_back({{"APPR_SEQ_NO", MemberOrEmpty(r, "APPR_SEQ_NO")},
                                    {"RESOLLIST_SEQ_NO", MemberOrEmpty(r, "RESOLLIST_SEQ_NO")}});
        TJson request = NewCorvaneRequest(cred.CertKey, "resollist_rcv_c001", cred.SiteKey);
        request["REQ_DATA"][0]["RCV_REC"] = std::move(received);
        PostCorvaneChecked(request, errorPrefix);
    } catch (const std::exception& e) {
        TraceLog(e.what());
        throw;
    }
    TraceLog(traceName + " 종료");
}

TResolutionCounts CountResolutions(const TJson& list) {
    TResolutionCounts counts;
    for (const auto& r : list.at("RESOL_REC")) {
        if (JsonText(r, "SUCCESS") == kResolutionSuccess)
            ++counts.Success;
        else
            ++counts.Failure;
    }
    return counts;
}

} // namespace corvane

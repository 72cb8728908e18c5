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

void UpdateByKeys(TDbQuery& exec, const TKeyedUpdate& update,
                  const std::vector<std::vector<std::string>>& keyRows, std::size_t batch) {
    const auto& columns = update.KeyColumns;
    const bool single = columns.size() == 1;
    const bool bracket = !single && (!update.Before.empty() || !update.After.empty());
    for (std::size_t start = 0; start < keyRows.size(); start += batch) {
        const std::size_t end = std::min(keyRows.size(), start + batch);
        TraceLog(update.TraceText + " 시작");
        try {
            auto param = [&](std::size_t column, std::size_t row) {
                return columns[column].Stem + std::to_string(row - start);
            };
            std::string keys;
            for (std::size_t i = start; i < end; ++i) {
                if (single) {
                    keys += (i == start ? "" : ", ") + (":" + param(0, i));
                    continue;
                }
                keys += i == start ? "(" : " OR (";
                for (std::size_t c = 0; c < columns.size(); ++c)
                    keys += (c ? " AND " : "") + columns[c].Column + " = :" + param(c, i);
                keys += ")";
            }
            std::string sql = "UPDATE " + update.Table + " SET " + update.Set + " WHERE ";
            if (!update.Before.empty())
                sql += update.Before + " AND ";
            sql += single ? columns[0].Column + " IN (" + keys + ")" : bracket ? "(" + keys + ")" : keys;
            if (!update.After.empty())
                sql += " AND " + update.After;
            exec.Close();
            exec.SetSQL(sql);
            for (std::size_t i = start; i < end; ++i)
                for (std::size_t c = 0; c < columns.size(); ++c)
                    exec.ParamText(param(c, i), keyRows[i].at(c));
            for (const auto& [name, value] : update.Params)
                exec.Param(name, value);
            exec.ExecSQL();
        } catch (const std::exception& e) {
            TraceLog(update.FailureTrace + ": " + e.what());
            throw ELinkStepError(update.TraceText + " 실패");
        }
        TraceLog(update.TraceText + "  종료"); // two blanks before 종료, as these lines have always had
    }
}

void MarkRowsSent(TDbQuery& exec, const std::string& tracePrefix, const TMarkTarget& target,
                  const std::vector<TMarkKey>& keys) {
    // Rows of one base year share a statement; the empty year marks by the key alone, exactly as
    // the single-row update does. Repeated keys are sent once.
    std::map<std::string, std::vector<std::vector<std::string>>> byYear;
    std::map<std::string, std::set<std::string>> seen;
    for (const auto& k : keys)
        if (seen[k.BaseYear].insert(k.Value).second)
            byYear[k.BaseYear].push_back({k.Value});

    for (const auto& [year, values] : byYear) {
        TKeyedUpdate mark{target.Table,
                          "TRMS_STS = 'EE'",
                          {{target.KeyColumn, "k"}},
                          "LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')",
                          year.empty() ? "" : "BASE_YEAR = :base_year",
                          {},
                          tracePrefix + " Corvane 연동상태 업데이트",
                          // The failure trace says "연동여부 설정", the raised text "연동상태 업데이트".
                          tracePrefix + " Corvane 연동여부 설정 실패"};
        if (!year.empty())
            mark.Params.emplace_back("base_year", TDbValue(year));
        UpdateByKeys(exec, mark, values, kMarkBatchSize);
    }
}

std::size_t RunPushStep(const TPushStep& step, TDbQuery& reader, TDbQuery& writer,
                        const TLinkCredentials& cred, const std::string& markTracePrefix) {
    TraceLog(step.TraceName + " 시작");
    reader.Close();
    reader.SetSQL(step.PendingSql);
    for (const auto& [name, value] : step.PendingParams)
        reader.Param(name, value);
    reader.Open();
    if (reader.IsEmpty())
        return 0;

    std::size_t sent = 0;
    TraceAndRethrow([&] {
        TJson request = NewCorvaneRequest(cred.CertKey, step.ApiKey, cred.SiteKey);
        auto& records = request["REQ_DATA"][0][step.RecordKey];
        records = BuildRecordArray(reader, step.ProcGb, step.Fields);
        PostCorvaneChecked(request, step.ErrorPrefix);
        MarkRowsSent(writer, markTracePrefix, step.Mark, CollectMarkKeys(reader, step.Mark));
        sent = records.size();
    });
    TraceLog(step.TraceName + " 종료");
    return sent;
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
    TraceAndRethrow([&] {
        RequireStepTransaction(written);
        TJson received = TJson::array();
        for (const auto& r : list.at("RESOL_REC"))
            if (JsonText(r, "SUCCESS") == kResolutionSuccess)
                received.push_back({{"APPR_SEQ_NO", MemberOrEmpty(r, "APPR_SEQ_NO")},
                                    {"RESOLLIST_SEQ_NO", MemberOrEmpty(r, "RESOLLIST_SEQ_NO")}});
        TJson request = NewCorvaneRequest(cred.CertKey, "resollist_rcv_c001", cred.SiteKey);
        request["REQ_DATA"][0]["RCV_REC"] = std::move(received);
        PostCorvaneChecked(request, errorPrefix);
    });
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

namespace {

TDbQuery& OpenWith(TDbQuery& q, const std::string& sql, const TDbParams& params) {
    q.Close();
    q.SetSQL(sql);
    for (const auto& [name, value] : params)
        q.Param(name, value);
    q.Open();
    return q;
}

} // namespace

std::string FirstValue(TDbQuery& q, const std::string& sql, const TDbParams& params,
                       const std::string& column) {
    return OpenWith(q, sql, params).IsEmpty() ? std::string() : q.FieldByName(column);
}

std::string OnlyValue(TDbQuery& q, const std::string& sql, const TDbParams& params,
                      const std::string& column) {
    return OpenWith(q, sql, params).RecordCount() == 1 ? q.FieldByName(column) : std::string();
}

bool RunResolutionPull(const std::string& traceName, TStepCounts& counts, const std::function<TJson()>& fetch,
                       const std::function<void(TJson&)>& apply,
                       const std::function<void(const TJson&)>& confirm) {
    TraceLog(traceName + " 시작");
    return TraceAndRethrow([&] {
        TJson list = fetch();
        if (list["RESOL_REC"].empty())
            return true;
        apply(list);
        confirm(list);
        const auto taken = CountResolutions(list);
        counts = {taken.Success, taken.Failure};
        if (counts.Fail != 0)
            return false;
        TraceLog(traceName + " 종료");
        return true;
    });
}

void RunPaymentReport(const TPaymentReport& report, TDbQuery& reader, TDbQuery& writer,
                      const TLinkCredentials& cred) {
    TraceLog(report.TraceName + " 시작");
    reader.Close();
    reader.SetSQL(report.PaidLinesSql);
    reader.Open();
    if (reader.IsEmpty())
        return;
    TraceAndRethrow([&] {
        TJson payments = TJson::array();
        std::vector<std::vector<std::string>> lines;
        lines.reserve(reader.RecordCount());
        for (reader.First(); !reader.Eof(); reader.Next()) {
            const std::string appr = reader.FieldByName("APPR_SEQ_NO");
            const std::string line = reader.FieldByName("RESOLLIST_SEQ_NO");
            // PLAN_DATE is ASCII (a date text), so its first 8 characters are its first 8 bytes.
            payments.push_back({{"APPR_SEQ_NO", appr},
                                {"RESOLLIST_SEQ_NO", line},
                                {"EMP_NO", reader.FieldByName("EMP_NO")},
                                {"PAY_DATE", reader.FieldByName("PLAN_DATE").substr(0, 8)}});
            lines.push_back({appr, line});
        }
        TJson request = NewCorvaneRequest(cred.CertKey, "resollist_cash_pay_c001", cred.SiteKey);
        request["REQ_DATA"][0]["PAY_REC"] = std::move(payments);
        PostCorvaneChecked(request, report.ErrorPrefix);
        UpdateByKeys(writer, report.Flag, lines, report.FlagBatch);
    });
    TraceLog(report.TraceName + " 종료");
}

} // namespace corvane

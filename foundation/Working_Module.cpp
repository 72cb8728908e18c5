/*
 * Holds three database connections with their query objects, plus text helpers that measure length
 * in UTF-8 code points or CP949 bytes. Each connect method closes an open connection first, then
 * calls OpenSession. The connect methods record the driver's message in lastConnectError_ and
 * clear it on success. The destructor closes all three connections, each after its queries. The
 * padding and cutting helpers count UTF-8 characters by their lead bytes.
 */
#include "Working_Module.h"

#include "WizardVar.h"
#include "uCH_DataUtils.h"
#include "uCodePage.h"

namespace corvane {
namespace {

// A UTF-8 continuation byte has the form 10xxxxxx, and every other byte starts a code point.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Counts the non-continuation bytes: "가a" is four bytes but two code points.
std::size_t CodePoints(const std::string& s) {
    std::size_t n = 0;
    for (char c : s)
        if (!IsContinuation(c))
            ++n;
    return n;
}

// The last n code points of s.
std::string LastCodePoints(const std::string& s, std::size_t n) {
    std::size_t total = CodePoints(s);
    if (n >= total)
        return s;
    // Each step passes one lead byte and its continuation bytes. For "가나a" with n=2: total is 3
    // and skip is 1, so i stops at byte 3 and the result is "나a".
    std::size_t skip = total - n, i = 0, count = 0;
    while (i < s.size() && count < skip) {
        ++i;
        while (i < s.size() && IsContinuation(s[i]))
            ++i;
        ++count;
    }
    return s.substr(i);
}

} // namespace

TWizardDataModule::TWizardDataModule()
    : ADOConnectionC1("ADOConnectionC1"), ADOQueryC1(ADOConnectionC1, "ADOQueryC1"),
      ADOQueryC2(ADOConnectionC1, "ADOQueryC2"), ADOConnectionD1("ADOConnectionD1"),
      ADOQueryD1(ADOConnectionD1, "ADOQueryD1"), ADOQueryD2(ADOConnectionD1, "ADOQueryD2"),
      FIBDatabase("FIBDatabase"), FIBTransaction(FIBDatabase), FIBQuery(FIBDatabase, "FIBQuery"),
      FIBDataSet(FIBDatabase, "FIBDataSet") {}

TWizardDataModule::~TWizardDataModule() {
    // The ERP and Firebird connections close through helpers that check Connected, while the
    // second connection's queries are closed here before it is.
    DisconnectErpDatabase();
    DisconnectUserDatabase();
    ADOQueryD1.Close();
    ADOQueryD2.Close();
    ADOConnectionD1.Close();
}

bool TWizardDataModule::ConnectUserDatabase(const TConnectionEndpoint& Endpoint) {
    TraceLog("ConnectUserDatabase");
    try {
        if (FIBDatabase.Connected()) {
            TraceLog("이미 연결되어 있음");
            DisconnectUserDatabase();
        }
        TraceLog("  연결 시작...");
        OpenSession(FIBDatabase, Endpoint);
        TraceLog(std::string("연결 완료:") + (FIBDatabase.Connected() ? "-1" : "0"));
        lastConnectError_.clear();
        return true;
    } catch (const std::exception& e) {
        // A Firebird connect failure is reported by the result alone; the cause is kept for the
        // run log.
        lastConnectError_ = e.what();
        return false;
    } catch (...) {
        // Non-standard exceptions are also turned into a false result, with a fixed message.
        lastConnectError_ = "알 수 없는 오류";
        return false;
    }
}

void TWizardDataModule::DisconnectUserDatabase() {
    if (!FIBDatabase.Connected())
        return;
    // Each query is closed before the database it runs on.
    FIBQuery.Close();
    FIBDataSet.Close();
    FIBDatabase.Close();
}

bool TWizardDataModule::ConnectErpDatabase(const TConnectionEndpoint& Endpoint) {
    if (ADOConnectionC1.Connected())
        DisconnectErpDatabase();
    // Only std::exception is caught here, so any other exception reaches the caller and
    // lastConnectError_ is left unchanged.
    try {
        OpenSession(ADOConnectionC1, Endpoint);
        lastConnectError_.clear();
        return true;
    } catch (const std::exception& e) {
        TraceLog(std::string("적용대상자료 DB연결중 ") + e.what());
        lastConnectError_ = e.what();
        return false;
    }
}

void TWizardDataModule::DisconnectErpDatabase() {
    if (!ADOConnectionC1.Connected())
        return;
    ADOQueryC1.Close();
    ADOQueryC2.Close();
    ADOConnectionC1.Close();
}

bool TWizardDataModule::ConnectSecondDatabase(const TConnectionEndpoint& Endpoint) {
    if (ADOConnectionD1.Connected())
        DisconnectSecondDatabase();
    try {
        OpenSession(ADOConnectionD1, Endpoint);
        lastConnectError_.clear();
        return true;
    } catch (const std::exception& e) {
        TraceLog(std::string("적용대상자료 DB연결중 ") + e.what());
        lastConnectError_ = e.what();
        return false;
    }
}

void TWizardDataModule::DisconnectSecondDatabase() {
    if (!ADOConnectionD1.Connected())
        return;
    ADOQueryD1.Close();
    ADOQueryD2.Close();
    ADOConnectionD1.Close();
}

std::string TWizardDataModule::NewGuidKey(int n) const {
    return corvane::NewGuidKey(n);
}

std::string TWizardDataModule::PadText(const std::string& S, int Len, bool PadLeft,
                                       const std::string& PadStr) {
    // A negative Len counts as 0, so a non-empty S is cut to the empty text.
    std::size_t len = Len < 0 ? 0 : static_cast<std::size_t>(Len);
    std::size_t have = CodePoints(S);
    if (have == len)
        return S;
    if (have > len)
        return Utf8FirstChars(S, len);
    // Returning here keeps the loop below from running forever on an empty pad.
    if (PadStr.empty())
        return S;
    std::string out = S;
    // For S="7", Len=4, PadLeft and PadStr="xy": the loop builds "xy7" (3 code points), then
    // "xyxy7" (5), and the last 4 code points give "yxy7".
    while (CodePoints(out) < len)
        out = PadLeft ? PadStr + out : out + PadStr;
    // A pad text of several characters may overshoot; the surplus is taken from the padding side.
    return PadLeft ? LastCodePoints(out, len) : Utf8FirstChars(out, len);
}

std::string TWizardDataModule::CutAnsiBytes(int Len, const std::string& S) {
    // The result was a short string: never more than 255 bytes, cut by the same rule.
    int limit = Len > 255 ? 255 : Len;
    // A negative limit counts as 0, and text no longer than the limit is returned unchanged.
    if (S.size() <= static_cast<std::size_t>(limit < 0 ? 0 : limit))
        return S;
    // A limit of 0 or less with non-empty S leaves nothing.
    if (limit < 1)
        return {};
    // A byte above 0x7F is a lead byte unless the byte before it was a lead, and any byte after a
    // lead counts as its trail. For bytes B0 A1 41 B0 A1 with limit 4, the fourth byte is a lead,
    // so 3 bytes are kept.
    bool lead = false;
    for (int i = 0; i < limit; ++i) {
        unsigned char b = static_cast<unsigned char>(S[static_cast<std::size_t>(i)]);
        lead = (b > 0x7F && !lead);
    }
    return S.substr(0, static_cast<std::size_t>(lead ? limit - 1 : limit));
}

std::string TWizardDataModule::CutTextToAnsiBytes(int Len, const std::string& utf8) {
    // Length is measured in CP949 bytes, so the text is converted to CP949, cut, and converted
    // back.
    return AnsiToUtf8(CutAnsiBytes(Len, Utf8ToAnsi(utf8)));
}

} // namespace corvane

// The card resolution pull of the Marlo2 link: usage code, remark and the supply amount / VAT split
// written into ISS_APPR_HIS, the abroad and voucher cases, and the receipt to the service.

#include "Marlo2Fixture.h"
#include "WizardVar.h"
#include "uMarlo2_Booking.h"

#include <algorithm>

namespace corvane::test {
namespace {

struct SplitCase {
    const char* Amount;
    bool Deductible;
    const char* Supply;
    const char* Vat;
};

TEST(Marlo2VatSplit, DividesByElevenTenthsAndRoundsHalvesToEvenInFixedPoint) {
    const SplitCase cases[] = {
        {"11000", true, "10000", "1000"},
        {"10000", true, "9091", "909"},
        {"10000", false, "10000", "0"},
        {"0", true, "0", "0"},
        {"-1100", true, "0", "0"},
        {"-1100", false, "0", "0"},
        // exactly half way: to the even neighbour
        {"0.55", true, "0", "0.55"},
        {"2.75", true, "2", "0.75"},
        {"3.85", true, "4", "-0.15"},
        // 1.65 / 1.1 is 1.5 exactly; in binary floating point it comes out just below
        {"1.65", true, "2", "-0.35"},
        {"16.5", true, "15", "1.5"},
        {"12345.6789", true, "11223", "1122.6789"},
        {"900000000000000", true, "818181818181818", "81818181818182"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Amount) + (c.Deductible ? " deductible" : " not deductible"));
        auto split = SplitSupplyAndVat(TAmount::Parse(c.Amount), c.Deductible);
        EXPECT_EQ(split.Supply.ToString(), c.Supply);
        EXPECT_EQ(split.Vat.ToString(), c.Vat);
    }
}

// One received card resolution and what it must leave in ISS_APPR_HIS.
struct CardCase {
    const char* ApprNo;
    const char* Class1;
    const char* UseCd;
    bool Taken;         // SUCCESS "성공"
    const char* Supply; // nullptr: the row keeps its empty columns
    const char* Tax;
    const char* DeductYn;
};

const CardCase kCards[] = {
    {"A1", "A", "U01", true, "10000", "1000", "Y"},       // 11000 deductible
    {"A2", "A", "U01", true, "9091", "909", "Y"},         // 10000 deductible
    {"A3", "A", "U02", true, "10000", "0", "N"},          // 10000 not deductible
    {"A4", "C", "U01", true, "20000", "2000", "Y"},       // cancellation: the approval of state '1'
    {"A5", "A", "U01", true, nullptr, nullptr, nullptr},  // issued abroad
    {"A6", "A", "U01", true, nullptr, nullptr, nullptr},  // already on a voucher
    {"A7", "A", "U01", false, nullptr, nullptr, nullptr}, // no such approval
    {"A8", "A", "U77", false, nullptr, nullptr, nullptr}, // unknown usage code
};

class Marlo2CardTest : public Marlo2Test {
protected:
    void SetUp() override {
        Marlo2Test::SetUp();
        if (IsSkipped())
            return;
        db_->Exec("INSERT INTO CCM_USECD (USE_CD, USE_NM, DEDUCT_YN) VALUES ('U01', '식대', 'Y')");
        db_->Exec("INSERT INTO CCM_USECD (USE_CD, USE_NM, DEDUCT_YN) VALUES ('U02', '접대비', 'N')");
        const char* rows[][6] = {
            // APPR_DATE, APPR_SEQ, APPR_NUM, APPR_STS, APPROVAL_AREA, APPR_AMT
            {"20260105", "1", "A1", "0", "1", "11000"}, {"20260105", "2", "A2", "0", "1", "10000"},
            {"20260106", "1", "A3", "0", "1", "10000"}, {"20260107", "1", "A4", "1", "1", "22000"},
            {"20260107", "2", "A4", "0", "1", "22000"}, {"20260108", "1", "A5", "0", "2", "52300"},
            {"20260109", "1", "A6", "0", "1", "33000"}, {"20260110", "1", "A8", "0", "1", "5000"},
        };
        for (const auto& r : rows)
            db_->Exec(
                "INSERT INTO ISS_APPR_HIS (SUBCOMP_IDNO, BANK_CD, CARD_DEPT, CARD_NO, APPR_DATE, APPR_SEQ, "
                "APPR_NUM, APPR_STS, APPROVAL_AREA, APPR_AMT) VALUES ('1248100998', 'B004', 'D1', "
                "'9410123412341234', :d, :s, :n, :sts, :area, :amt)",
                {{"d", r[0]},
                 {"s", r[1]},
                 {"n", r[2]},
                 {"sts", r[3]},
                 {"area", r[4]},
                 {"amt", TAmount::Parse(r[5])}});
        db_->Exec("INSERT INTO DBM_SLTRMAPPING (MAPCODE, OTHERKEY, SLTRKEY) "
                  "VALUES ('23', 'B004202601091' || '9410123412341234', 'V1')");
        // a mapping of another kind does not count
        db_->Exec("INSERT INTO DBM_SLTRMAPPING (MAPCODE, OTHERKEY, SLTRKEY) "
                  "VALUES ('11', 'B004202601051' || '9410123412341234', 'V2')");
    }

    TJson Resolutions() {
        TJson list = TJson::array();
        int n = 0;
        for (const auto& c : kCards) {
            ++n;
            list.push_back({{"APPR_SEQ_NO", "R" + std::to_string(n)},
                            {"RESOLLIST_SEQ_NO", std::to_string(n)},
                            {"CLASS1", c.Class1},
                            {"CARD_NO", "9410123412341234"},
                            {"APPR_NO", c.ApprNo},
                            {"ARAP_CD", c.UseCd},
                            {"BIGO", std::string("적요 ") + c.ApprNo}});
        }
        return list;
    }

    TDbRows History(const std::string& apprNo, const std::string& state) {
        return db_->Rows(
            "SELECT USE_CD, BIGO, DEDUCT_YN, CAST(SUPPLY_AMT AS VARCHAR(30)) AS SUPPLY_AMT, "
            "CAST(TAX_AMT AS VARCHAR(30)) AS TAX_AMT FROM ISS_APPR_HIS WHERE APPR_NUM = :n AND APPR_STS = :s",
            {{"n", apprNo}, {"s", state}});
    }
};

std::string AmountText(const std::string& s) {
    return s.empty() ? s : TAmount::Parse(s).ToString();
}

TEST_F(Marlo2CardTest, WritesEachResolutionConfirmsTheTakenOnesAndCountsTheRest) {
    env_->Sim.AddResolutions("resollist_card_l001", "F0A1B2C3D4", Resolutions());
    TraceCapture trace;

    EXPECT_TRUE(RunMarlo2());
    EXPECT_FALSE(LinkResult);

    for (const auto& c : kCards) {
        SCOPED_TRACE(c.ApprNo);
        auto rows = History(c.ApprNo, std::string(c.Class1) == "A" ? "0" : "1");
        if (std::string(c.ApprNo) == "A7") {
            EXPECT_TRUE(rows.Rows.empty());
            continue;
        }
        ASSERT_EQ(rows.Rows.size(), 1u);
        if (c.Supply) {
            EXPECT_EQ(AmountText(Cell(rows, 0, "SUPPLY_AMT")), c.Supply);
            EXPECT_EQ(AmountText(Cell(rows, 0, "TAX_AMT")), c.Tax);
            EXPECT_EQ(Cell(rows, 0, "DEDUCT_YN"), c.DeductYn);
            EXPECT_EQ(Cell(rows, 0, "USE_CD"), c.UseCd);
            EXPECT_EQ(Cell(rows, 0, "BIGO"), std::string("적요 ") + c.ApprNo);
        } else {
            EXPECT_EQ(Cell(rows, 0, "SUPPLY_AMT"), "");
            EXPECT_EQ(Cell(rows, 0, "USE_CD"), "");
            EXPECT_EQ(Cell(rows, 0, "BIGO"), "");
        }
    }
    // The approval of the other state under the cancelled number is left alone.
    EXPECT_EQ(Cell(History("A4", "0"), 0, "SUPPLY_AMT"), "");

    auto receipts = env_->Requests("resollist_rcv_c001");
    ASSERT_EQ(receipts.size(), 1u);
    TJson expected = TJson::array();
    for (int n = 1; n <= 6; ++n)
        expected.push_back(
            {{"APPR_SEQ_NO", "R" + std::to_string(n)}, {"RESOLLIST_SEQ_NO", std::to_string(n)}});
    EXPECT_EQ(receipts[0]["REQ_DATA"][0]["RCV_REC"], expected);
    // What was not taken over is offered again.
    EXPECT_EQ(env_->Sim.PendingResolutions("resollist_card_l001", "F0A1B2C3D4").size(), 2u);

    auto log = TLinkEnvironment::RunLogMessages();
    EXPECT_EQ(log.at(6), "본사 : 법인카드 결의내역 연동 실패");
    EXPECT_TRUE(trace.contains("본사 : 법인카드 결의내역 연동 실패(성공:6건 실패:2건)"));
    EXPECT_TRUE(trace.contains("Marlo2.0 Corvane 해외발행분이라 사용용도 업데이트 안하고 성공처리함."));
    EXPECT_TRUE(trace.contains("Marlo2.0 Corvane 회계전표 발행상태라 사용용도 업데이트 안하고 성공처리함."));
    EXPECT_TRUE(trace.contains("Marlo2.0 Corvane 사용용도 조회실패: "));
    EXPECT_TRUE(trace.contains("법인카드사용용도업데이트성공여부체크:"));
}

TEST_F(Marlo2CardTest, AllTakenOverIsASuccessAndAnEmptyListSendsNoReceipt) {
    TJson list = Resolutions();
    list.erase(list.begin() + 6, list.end()); // A1..A6
    env_->Sim.AddResolutions("resollist_card_l001", "F0A1B2C3D4", list);

    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);
    EXPECT_EQ(TLinkEnvironment::RunLogMessages().at(6), "본사 : 법인카드 결의내역 연동 성공");
    EXPECT_EQ(env_->Requests("resollist_rcv_c001").size(), 1u);

    env_->Sim.ClearReceived();
    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);
    EXPECT_EQ(env_->Requests("resollist_card_l001").size(), 1u);
    EXPECT_TRUE(env_->Requests("resollist_rcv_c001").empty());
}

TEST_F(Marlo2CardTest, ARefusedPullWritesNothing) {
    env_->Sim.AddResolutions("resollist_card_l001", "F0A1B2C3D4", Resolutions());
    env_->Sim.SetFailure("resollist_card_l001", sim::TSimFailure::Result("600"));
    TraceCapture trace;

    EXPECT_TRUE(RunMarlo2());
    EXPECT_FALSE(LinkResult);
    EXPECT_EQ(TLinkEnvironment::RunLogMessages().at(6), "본사 : 법인카드 결의내역 연동 실패");
    EXPECT_TRUE(trace.contains("Marlo2.0 법인카드 결의내역 연동중 오류발생(처리중 오류가 "
                               "발생하였습니다.잠시후 이용하시기 바랍니다. [600])"));
    EXPECT_EQ(db_->Count("ISS_APPR_HIS", "USE_CD IS NOT NULL"), 0);
    EXPECT_TRUE(env_->Requests("resollist_rcv_c001").empty());
}

} // namespace
} // namespace corvane::test

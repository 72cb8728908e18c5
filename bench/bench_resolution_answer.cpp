// The resolution list answer: N card resolutions offered by corvane-sim, fetched by the link's
// resolution pull (FetchResolutionList: the answer converted and parsed with each copy given up as
// soon as the next exists, the records moved into the list) against a reference that keeps every
// copy of the same answer (the body, its UTF-8 text, the document and a copy of the records), as a
// fetch written without regard to memory would.
//
//   bench_resolution_answer [N ...]        (default 1000 10000 50000)
//
// Every measurement runs in a fresh child process of this program against a fresh corvane-sim
// process, so that peak memory (VmHWM) belongs to that measurement alone.

#include "BenchChild.h"
#include "TestInstallation.h"
#include "WizardVar.h"
#include "uAppPath.h"
#include "uCodePage.h"
#include "uCorvane_Api.h"
#include "uHttpTransport.h"
#include "uResolutionPull.h"
#include "uStagingLink.h"
#include "uTextFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace corvane;

namespace {

const char* const kSiteKey = "1248512345";
const char* const kCertKey = "BENCH-CERT-0001";
const char* const kBizNo = "1000";
const char* const kApiKey = "resollist_card_l001";

TJson CardResolutions(int n) {
    TJson records = TJson::array();
    for (int i = 0; i < n; ++i) {
        const std::string seq = std::to_string(2026000000 + i);
        records.push_back({{"APPR_SEQ_NO", seq},
                           {"RESOLLIST_SEQ_NO", "1"},
                           {"APPR_NO", std::to_string(30000000 + i)},
                           {"CLASS1", "1"},
                           {"CARD_NO", "9410123412341" + std::to_string(100 + i % 900)},
                           {"BIGO", "새솔트랜스 구매팀 회의 다과 " + std::to_string(i)},
                           {"APPR_STS", "3"},
                           {"ACC_CD", "81300"},
                           {"BIZUNIT_CD", "B110"},
                           {"BIZUNIT_NM", "정밀부품사업부"},
                           {"DEPT_CD", "D2100"},
                           {"EMP_NO", "E" + std::to_string(1000 + i % 500)},
                           {"USE_AMT", 10000 + i}});
    }
    return records;
}

// Child: one fetch. Prints "ok seconds peak_kb answer_bytes records".
int Measure(const std::string& variant) {
    DevMode = false;
    const TServiceEndpoint service = ReadServiceAddresses(false, kCorvaneLink).Corvane;
    const auto start = std::chrono::steady_clock::now();
    std::size_t records = 0, bytes = 0;
    try {
        if (variant == "link") {
            const TJson list = FetchResolutionList({kCertKey, kSiteKey, service}, kApiKey, kBizNo, "bench(");
            records = list["RESOL_REC"].size();
        } else {
            TJson request = NewCorvaneRequest(kCertKey, kApiKey, kSiteKey);
            request["REQ_DATA"][0]["BIZ_NO"] = kBizNo;
            THttpPost post;
            post.Url = service.Url;
            post.Body = CorvaneFormBody(request);
            post.ContentType = "application/x-www-form-urlencoded";
            post.ServiceName = "Corvane API";
            const std::string answer = HttpPost(post);
            const std::string text = AnsiToUtf8(answer);
            const TJson document = TJson::parse(text);
            const TJson list = document["RESP_DATA"][0]["RESOL_REC"];
            records = list.size();
            bytes = answer.size();
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_resolution_answer: " << variant << ": " << e.what() << "\n";
        std::cout << "failed 0 0 0 0" << std::endl;
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "ok " << seconds << " " << bench::PeakKb() << " " << bytes << " " << records << std::endl;
    return 0;
}

struct Result {
    bool Ok = false;
    double Seconds = 0;
    long PeakKb = 0;
    std::size_t Bytes = 0, Records = 0;
};

Result MeasureOnce(const std::string& self, const std::string& variant, int n) {
    const std::filesystem::path home = bench::FreshProgramFolder("answer");

    TJson seed = {
        {"companies",
         TJson::array(
             {{{"REP_BIZ_REG_NO", kSiteKey}, {"ID", "bench"}, {"PASS", "bench"}, {"CERT_KEY", kCertKey}}})}};
    seed["resolutions"][kApiKey][kBizNo] = CardResolutions(n);
    const std::string seedFile = (home / "sim-seed.json").string();
    WriteFileBytes(seedFile, seed.dump());
    bench::SimProcess sim = bench::StartSim(self, seedFile);
    test::WriteInstallation(home.string() + "/", test::TInstallation{sim.Url, kSiteKey, "", "", kCertKey});

    std::istringstream line(bench::MeasureInChild(self, variant));
    bench::StopSim(sim);
    std::filesystem::remove_all(home);

    Result r;
    std::string ok;
    line >> ok >> r.Seconds >> r.PeakKb >> r.Bytes >> r.Records;
    r.Ok = ok == "ok" && r.Records == static_cast<std::size_t>(n);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--measure")
        return Measure(argv[2]);

    const std::vector<int> sizes = bench::SizesOf(argc, argv, {1000, 10000, 50000});
    const std::string self = ExecutablePath();

    std::printf("Resolution list answer: N card resolutions in one answer\n");
    std::printf("%8s %12s  %-10s %10s %10s   %s\n", "N", "answer MB", "variant", "seconds", "peak MB",
                "link/copies (time, memory)");
    for (int n : sizes) {
        const Result copies = MeasureOnce(self, "copies", n);
        const Result link = MeasureOnce(self, "link", n);
        for (const auto* r : {&copies, &link}) {
            std::printf("%8d %12.1f  %-10s %10.3f %10.1f", n, copies.Bytes / 1048576.0,
                        r == &link ? "link" : "copies", r->Seconds, r->PeakKb / 1024.0);
            if (r == &link)
                std::printf("   %.2fx, %.2fx", link.Seconds / copies.Seconds,
                            double(link.PeakKb) / copies.PeakKb);
            std::printf("%s\n", r->Ok ? "" : "   FAILED");
        }
        std::fflush(stdout);
    }
    return 0;
}

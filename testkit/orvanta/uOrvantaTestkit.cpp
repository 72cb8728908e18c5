#include "uOrvantaTestkit.h"

#include "uAppPath.h"
#include "uEmbeddedEngine.h"
#include "uSettingsCatalog.h"
#include "uTextFile.h"

#include <cstdio>
#include <stdexcept>

namespace corvane::testkit {

namespace data {
extern const unsigned char k_orvanta_schema_sql[];
extern const unsigned char k_orvanta_seed_small_sql[];
extern const unsigned char k_orvanta_seed_demo_sql[];
extern const unsigned char k_orvanta_demo_resolutions_json[];
} // namespace data

namespace {

std::string Text(const unsigned char* bytes) {
    return reinterpret_cast<const char*>(bytes);
}

} // namespace

std::string OrvantaSchemaSql() {
    return Text(data::k_orvanta_schema_sql);
}

std::string OrvantaSeedSql(TOrvantaSeed Seed) {
    switch (Seed) {
    case TOrvantaSeed::Small:
        return Text(data::k_orvanta_seed_small_sql);
    case TOrvantaSeed::Demo:
        return Text(data::k_orvanta_seed_demo_sql);
    case TOrvantaSeed::None:
    default:
        return {};
    }
}

std::string OrvantaDemoResolutionsJson() {
    return Text(data::k_orvanta_demo_resolutions_json);
}

void CreateOrvantaDatabase(const std::string& dbFile, TOrvantaSeed Seed) {
    std::remove(dbFile.c_str());
    std::remove((dbFile + "-journal").c_str());
    RunEmbeddedScript(dbFile, OrvantaSchemaSql());
    const std::string seed = OrvantaSeedSql(Seed);
    if (!seed.empty())
        RunEmbeddedScript(dbFile, seed);
}

void StageMasterRows(const std::string& dbFile, int Count) {
    if (Count < 0)
        throw std::invalid_argument("StageMasterRows: negative count");
    const std::string seq = "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < " +
                            std::to_string(Count) + ") ";
    const std::string script =
        "BEGIN;\n" + seq +
        "INSERT INTO LK_BA_SITE (BIZ_NO, USE_YN, SITE_NM, DEL_YN, CEO_NM, BSCD, INTP, REG_NO, TRMS_STS, "
        "TRMS_MSG, "
        "LINK_CD) SELECT 'BS' || printf('%07d', n), 'Y', '대량 사업장 ' || n, 'N', '대표자 ' || n, '제조업', "
        "'정밀기계부품', printf('%010d', n), 'ES', '', '6000' FROM seq;\n" +
        seq +
        "INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, "
        "DEPT_USE_CD, BIZ_NO, "
        "TRMS_STS, TRMS_MSG, LINK_CD) SELECT 'BD' || printf('%07d', n), 'Y', '대량 부서 ' || n, '', 'N', n, "
        "CASE WHEN n % 50 = 0 THEN 'Y' ELSE 'N' END, printf('%07d', n), '1000', 'ES', '', '6000' FROM "
        "seq;\n" +
        seq +
        "INSERT INTO LK_BA_BIZSECTION (BIZSECTION_CD, USE_YN, BIZSECTION_NM, BIZSECTION_CD_UP, GRP_YN, "
        "DISP_SEQ, DEL_YN, "
        "BIZSECTION_USE_CD, BIZ_NO, TRMS_STS, TRMS_MSG, LINK_CD) SELECT 'BB' || printf('%07d', n), 'Y', "
        "'대량 사업부문 ' || n, '', 'N', n, 'N', printf('%07d', n), '1000', 'ES', '', '6000' FROM seq;\n" +
        seq +
        "INSERT INTO LK_BA_EMP_INFO (EMP_NO, EMP_DISP_NO, BIZ_NO, EMP_NM, DEPT_CD, MOBL_NO, EMAIL, DEL_YN, "
        "TRMS_STS, "
        "TRMS_MSG, LINK_CD) SELECT 'BE' || printf('%07d', n), printf('%07d', n), '1000', '사원 ' || n, "
        "'BD' || printf('%07d', (n % 100) + 1), '010-' || printf('%04d', n % 10000) || '-0000', "
        "'emp' || n || '@example.co.kr', 'N', 'ES', '', '6000' FROM seq;\n" +
        seq +
        "INSERT INTO LK_SL_ACC_CD (ACC_CD, ACC_NM, DEL_YN, BASE_YEAR, TRMS_STS, TRMS_MSG, LINK_CD) "
        "SELECT 'BA' || printf('%07d', (n + 1) / 2), '대량 계정 ' || ((n + 1) / 2), 'N', "
        "CASE WHEN n % 2 = 0 THEN '2027' ELSE '2026' END, 'ES', '', '6000' FROM seq;\n" +
        seq +
        "INSERT INTO LK_BA_ARAP_CD (ARAP_CD, USE_YN, ARAP_GB, ARAP_NM, DEL_YN, TRMS_STS, TRMS_MSG, LINK_CD) "
        "SELECT 'BF' || printf('%07d', n), 'Y', '2', '대량 자금수지 ' || n, 'N', 'ES', '', '6000' FROM seq;\n"
        "COMMIT;\n";
    RunEmbeddedScript(dbFile, script);
}

} // namespace corvane::testkit

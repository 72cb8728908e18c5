-- Small data set for tests: the lookups a link run needs (account codes by year, banks, card
-- companies) and one staged row per outbound table. Tests add the rows of their own cases.

INSERT INTO BA_SYS_CFG (MNG_GB, CFG_GB, CFG_ID, CFG_CD, CFG_NM, CFG_VAL) VALUES
    ('S0', 'CFG0000', '0000000000', '041', 'Corvane 연동여부', 'N');

INSERT INTO BA_SITE (BIZ_NO, USE_YN, SITE_NM, CEO_NM, BSCD, INTP, DEL_YN, REG_NO) VALUES
    ('1000', 'Y', '시험상사 본사', '홍길동', '도소매', '사무용품', 'N', '1208123456');

INSERT INTO BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, DEPT_USE_CD, BIZ_NO) VALUES
    ('D100', 'Y', '관리팀', '', 'N', 1, 'N', '100', '1000');

INSERT INTO BA_EMP_INFO (EMP_NO, EMP_DISP_NO, BIZ_NO, EMP_NM, DEPT_CD, MOBL_NO, EMAIL, DEL_YN) VALUES
    ('E001', '0001', '1000', '홍길동', 'D100', '010-1111-2222', 'hong@example.co.kr', 'N');

INSERT INTO LK_BA_SITE (BIZ_NO, USE_YN, SITE_NM, CEO_NM, BSCD, INTP, DEL_YN, REG_NO, TRMS_STS, TRMS_MSG, LINK_CD)
SELECT BIZ_NO, USE_YN, SITE_NM, CEO_NM, BSCD, INTP, DEL_YN, REG_NO, 'ES', '', '6000' FROM BA_SITE;
INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, DEPT_USE_CD, BIZ_NO, TRMS_STS,
                        TRMS_MSG, LINK_CD)
SELECT DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, DEPT_USE_CD, BIZ_NO, 'ES', '', '6000' FROM BA_DEPT;
INSERT INTO LK_BA_BIZSECTION (BIZSECTION_CD, USE_YN, BIZSECTION_NM, BIZSECTION_CD_UP, GRP_YN, DISP_SEQ, DEL_YN,
                              BIZSECTION_USE_CD, BIZ_NO, TRMS_STS, TRMS_MSG, LINK_CD) VALUES
    ('S10', 'Y', '공통사업부', '', 'N', 1, 'N', '10', '1000', 'ES', '', '6000');
INSERT INTO LK_BA_EMP_INFO (EMP_NO, EMP_DISP_NO, BIZ_NO, EMP_NM, DEPT_CD, MOBL_NO, EMAIL, DEL_YN, TRMS_STS, TRMS_MSG, LINK_CD)
SELECT EMP_NO, EMP_DISP_NO, BIZ_NO, EMP_NM, DEPT_CD, MOBL_NO, EMAIL, DEL_YN, 'ES', '', '6000' FROM BA_EMP_INFO;

INSERT INTO SL_ACC_CD (ACC_CD, BASE_YEAR, ACC_NM) VALUES
    ('81100', '2026', '복리후생비'), ('81200', '2026', '여비교통비'), ('83000', '2026', '소모품비'),
    ('81100', '2025', '복리후생비'), ('26200', '2026', '미지급비용');
INSERT INTO LK_SL_ACC_CD (ACC_CD, ACC_NM, DEL_YN, BASE_YEAR, TRMS_STS, TRMS_MSG, LINK_CD) VALUES
    ('81100', '복리후생비', 'N', '2026', 'ES', '', '6000');

INSERT INTO LK_BA_ARAP_CD (ARAP_CD, USE_YN, ARAP_GB, ARAP_NM, DEL_YN, TRMS_STS, TRMS_MSG, LINK_CD) VALUES
    ('2110', 'Y', '2', '일반경비 지급', 'N', 'ES', '', '6000');

-- Bank '099' of the service is mapped twice, which makes it ambiguous.
INSERT INTO BA_BANK (BANK_CD, BANK_CD_REAL, BANK_NM) VALUES
    ('B01', '004', '한결은행'), ('B02', '088', '누리은행'), ('B98', '099', '중복은행 1'), ('B99', '099', '중복은행 2');

INSERT INTO CATS_CARDCORP (CardCorpCode, CardCorpSName, CardCorpName) VALUES
    ('301', 'KB', '한결카드'), ('361', 'BCV', 'BC카드'), ('371', 'IBK', '바른기업은행카드');

INSERT INTO CATS_TMP_CARDINFO (CardNo, Class, CorpName, CorpBizNo, KorName, SettBankCode, TrAcq, UserName, BIZ_NO) VALUES
    ('1111222233334444', '1', '시험상사', '1208123456', '홍길동', '004', 'KB', '홍길동', '1000');
INSERT INTO LK_CATS_TMP_CARDINFO (CardNo, Class, CorpName, CorpBizNo, KorName, SettBankCode, TrAcq, UserName, BIZ_NO, DEL_YN,
                                  TRMS_STS, TRMS_MSG, LINK_CD)
SELECT CardNo, Class, CorpName, CorpBizNo, KorName, SettBankCode, TrAcq, UserName, BIZ_NO, 'N', 'ES', '', '6000'
FROM CATS_TMP_CARDINFO;

INSERT INTO CATS_TMP_APPROVAL (SEQ, COMPANYID, CLASS, CARDNO, APPRNO, TRANSDATE, TRANSTIME, CURRCODE, APPRTOT, ABROAD,
                               MERCHNAME, APPRAMT, VAT, TIPS, TRACQ, CVTRANS_YN) VALUES
    (1, '1208123456', '1', '1111222233334444', '10000001', '20261201', '120000', 'KRW', 11000, 'N', '시험식당', 10000, 1000, 0,
     'KB', 'N');

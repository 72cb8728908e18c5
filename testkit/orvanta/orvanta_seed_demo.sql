-- Demo data set: a small precision-parts maker, 한빛정밀(주), with its head office and one plant
-- on one Orvanta database. The ERP has staged its master data, cards and card approvals for the
-- Corvane service (TRMS_STS 'ES' or 'EG', LINK_CD '6000'); a few rows were sent in an earlier run
-- ('EE'). One expense resolution received earlier has been paid by the ERP (plan status '4') and
-- waits for the payment report. The resolutions the service hands out in the demo are in
-- orvanta_demo_resolutions.json.

INSERT INTO BA_SYS_CFG (MNG_GB, CFG_GB, CFG_ID, CFG_CD, CFG_NM, CFG_VAL) VALUES
    ('S0', 'CFG0000', '0000000000', '041', 'Corvane 연동여부', 'N'),
    ('S0', 'CFG0000', '0000000000', '001', '회계단위 사용여부', 'Y');

INSERT INTO BA_SITE (BIZ_NO, USE_YN, CORP_NO, ACCT_UNIT_CD, SITE_NM, SITE_SNM, CEO_NM, BIZ_NO_UP, GRP_YN, BSCD, INTP,
                     POST_CD, ADDR, DISP_SEQ, DEL_YN, BITCHK_DT, REG_NO, TEL_NO, FAX_NO, SITE_GB, EMAIL, BIZ_CD) VALUES
    ('1000', 'Y', '1101115678901', '10', '한빛정밀 주식회사 본사', '한빛정밀', '김한빛', '', 'N', '제조업', '정밀기계부품',
     '06164', '누리특별시 가온구 누리한로 521 한빛빌딩 12층', 1, 'N', '2026-11-30 09:00:00', '1248512345', '02-555-0100',
     '02-555-0101', '1', 'admin@hanbit-precision.co.kr', 'HB01'),
    ('2000', 'Y', '1101115678901', '20', '한빛정밀 주식회사 해온공장', '해온공장', '김한빛', '1000', 'N', '제조업',
     '정밀기계부품, 자동화설비', '17953', '해온도 해온시 포승읍 해온항로 156', 2, 'N', '2026-11-30 09:00:00', '1258554321',
     '031-680-2200', '031-680-2201', '2', 'plant@hanbit-precision.co.kr', 'HB02'),
    ('3000', 'N', '1101115678901', '30', '한빛정밀 주식회사 한바다영업소(폐쇄)', '한바다영업소', '김한빛', '1000', 'N', '도소매',
     '기계부품', '48058', '한바다시 물결구 은빛중앙로 97', 3, 'Y', '2026-11-30 09:00:00', '6178512399', '051-740-3300',
     '', '3', '', 'HB03');

INSERT INTO LK_BA_SITE (BIZ_NO, USE_YN, CORP_NO, ACCT_UNIT_CD, SITE_NM, SITE_SNM, CEO_NM, BIZ_NO_UP, GRP_YN, BSCD, INTP,
                        POST_CD, ADDR, DISP_SEQ, DEL_YN, BITCHK_DT, REG_NO, TEL_NO, FAX_NO, SITE_GB, EMAIL, BIZ_CD,
                        TRMS_STS, TRMS_MSG, LINK_CD)
SELECT BIZ_NO, USE_YN, CORP_NO, ACCT_UNIT_CD, SITE_NM, SITE_SNM, CEO_NM, BIZ_NO_UP, GRP_YN, BSCD, INTP,
       POST_CD, ADDR, DISP_SEQ, DEL_YN, BITCHK_DT, REG_NO, TEL_NO, FAX_NO, SITE_GB, EMAIL, BIZ_CD, 'ES', '', '6000'
FROM BA_SITE;

INSERT INTO BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, BITCHK_DT, DEPT_USE_CD, REG_USER,
                     REG_DATETIME, BIZ_NO) VALUES
    ('D1000', 'Y', '경영지원본부', '', 'Y', 10, 'N', '2026-11-30 09:00:00', '1000', 'admin', '2024-01-02 09:00:00', '1000'),
    ('D1100', 'Y', '재무회계팀', 'D1000', 'N', 11, 'N', '2026-11-30 09:00:00', '1100', 'admin', '2024-01-02 09:00:00', '1000'),
    ('D1200', 'Y', '인사총무팀', 'D1000', 'N', 12, 'N', '2026-11-30 09:00:00', '1200', 'admin', '2024-01-02 09:00:00', '1000'),
    ('D2000', 'Y', '영업본부', '', 'Y', 20, 'N', '2026-11-30 09:00:00', '2000', 'admin', '2024-01-02 09:00:00', '1000'),
    ('D2100', 'Y', '국내영업팀', 'D2000', 'N', 21, 'N', '2026-11-30 09:00:00', '2100', 'admin', '2024-01-02 09:00:00', '1000'),
    ('D2200', 'Y', '해외영업팀', 'D2000', 'N', 22, 'N', '2026-11-30 09:00:00', '2200', 'admin', '2024-01-02 09:00:00', '1000'),
    ('D3000', 'Y', '생산본부', '', 'Y', 30, 'N', '2026-11-30 09:00:00', '3000', 'admin', '2024-01-02 09:00:00', '2000'),
    ('D3100', 'Y', '가공생산팀', 'D3000', 'N', 31, 'N', '2026-11-30 09:00:00', '3100', 'admin', '2024-01-02 09:00:00', '2000'),
    ('D3200', 'Y', '조립생산팀', 'D3000', 'N', 32, 'N', '2026-11-30 09:00:00', '3200', 'admin', '2024-01-02 09:00:00', '2000'),
    ('D3300', 'Y', '품질보증팀', 'D3000', 'N', 33, 'N', '2026-11-30 09:00:00', '3300', 'admin', '2024-01-02 09:00:00', '2000'),
    ('D2300', 'N', '한바다영업소', 'D2000', 'N', 23, 'N', '2026-11-30 09:00:00', '2300', 'admin', '2024-01-02 09:00:00', '3000');

INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, BITCHK_DT, DEPT_USE_CD, REG_USER,
                        REG_DATETIME, BIZ_NO, TRMS_STS, TRMS_MSG, LINK_CD)
SELECT DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, BITCHK_DT, DEPT_USE_CD, REG_USER, REG_DATETIME,
       BIZ_NO, CASE WHEN DEPT_CD = 'D3300' THEN 'EG' ELSE 'ES' END, '', '6000'
FROM BA_DEPT;

INSERT INTO BA_BIZSECTION (BIZSECTION_CD, USE_YN, BIZSECTION_NM, BIZSECTION_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, BITCHK_DT,
                           BIZSECTION_USE_CD, REG_USER, REG_DATETIME, BIZ_NO) VALUES
    ('B100', 'Y', '정밀부품사업부', '', 'Y', 1, 'N', '2026-11-30 09:00:00', '100', 'admin', '2024-01-02 09:00:00', '1000'),
    ('B110', 'Y', '자동차 변속기 정밀부품', 'B100', 'N', 2, 'N', '2026-11-30 09:00:00', '110', 'admin', '2024-01-02 09:00:00', '1000'),
    ('B120', 'Y', '반도체 장비용 정밀부품', 'B100', 'N', 3, 'N', '2026-11-30 09:00:00', '120', 'admin', '2024-01-02 09:00:00', '1000'),
    ('B200', 'Y', '자동화설비사업부', '', 'N', NULL, 'N', '2026-11-30 09:00:00', '200', 'admin', '2024-01-02 09:00:00', '2000'),
    ('B900', 'Y', '공통', '', 'N', 9, 'N', '2026-11-30 09:00:00', '900', 'admin', '2024-01-02 09:00:00', '1000');

INSERT INTO LK_BA_BIZSECTION (BIZSECTION_CD, USE_YN, BIZSECTION_NM, BIZSECTION_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, BITCHK_DT,
                              BIZSECTION_USE_CD, REG_USER, REG_DATETIME, BIZ_NO, TRMS_STS, TRMS_MSG, LINK_CD)
SELECT BIZSECTION_CD, USE_YN, BIZSECTION_NM, BIZSECTION_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, BITCHK_DT, BIZSECTION_USE_CD,
       REG_USER, REG_DATETIME, BIZ_NO, 'ES', '', '6000'
FROM BA_BIZSECTION;

INSERT INTO BA_EMP_INFO (EMP_NO, EMP_DISP_NO, BIZ_NO, EMP_NM, PIC_SEQ, POST_CD, ADDR1, ADDR2, TEL_NO, ETR_DATE, RETR_DATE,
                         DEPT_CD, EMP_POS_CD, EMAIL, MOBL_NO, REG_USER, REG_DT, BITCHK_DT, PAY_YN, DEL_YN) VALUES
    ('E0001', '2015001', '1000', '김한빛', 0, '06164', '누리특별시 가온구', '', '02-555-0100', '20150302', '', 'D1000', 'P01',
     'hanbit.kim@hanbit-precision.co.kr', '010-2345-1001', 'admin', '2024-01-02', '2026-11-30 09:00:00', 'Y', 'N'),
    ('E0002', '2016003', '1000', '이서연', 0, '06035', '누리특별시 가온구', '', '02-555-0111', '20160104', '', 'D1100', 'P03',
     'seoyeon.lee@hanbit-precision.co.kr', '010-2345-1002', 'admin', '2024-01-02', '2026-11-30 09:00:00', 'Y', 'N'),
    ('E0003', '2018011', '1000', '박준호', 0, '13561', '해온도 별내시 새벽구', '', '02-555-0112', '20180702', '', 'D1100', 'P05',
     'junho.park@hanbit-precision.co.kr', '010-2345-1003', 'admin', '2024-01-02', '2026-11-30 09:00:00', 'Y', 'N'),
    ('E0004', '2017005', '1000', '최민지', 0, '04524', '누리특별시 중구', '', '02-555-0121', '20170301', '', 'D1200', 'P04',
     'minji.choi@hanbit-precision.co.kr', '010-2345-1004', 'admin', '2024-01-02', '2026-11-30 09:00:00', 'Y', 'N'),
    ('E0005', '2014002', '1000', '정우진', 0, '06292', '누리특별시 가온구', '', '02-555-0131', '20140901', '', 'D2100', 'P02',
     'woosung.jung@hanbit-precision.co.kr', '010-2345-1005', 'admin', '2024-01-02', '2026-11-30 09:00:00', 'Y', 'N'),
    ('E0006', '2020014', '1000', '한지유', 0, '07327', '누리특별시 한울구', '', '02-555-0132', '20200203', '', 'D2100', 'P05',
     'jimin.han@hanbit-precision.co.kr', '010-2345-1006', 'admin', '2024-01-02', '2026-11-30 09:00:00', 'Y', 'N'),
    ('E0007', '2019008', '1000', '오세린', 0, '03142', '누리특별시 다솜구', '', '02-555-0141', '20190415', '', 'D2200', 'P04',
     'sehoon.oh@hanbit-precision.co.kr', '010-2345-1007', 'admin', '2024-01-02', '2026-11-30 09:00:00', 'Y', 'N'),
    ('E0008', '2013001', '2000', '강동원', 0, '17953', '해온도 해온시 포승읍', '', '031-680-2210', '20130102', '', 'D3000', 'P02',
     'dongwon.kang@hanbit-precision.co.kr', '010-2345-1008', 'admin', '2024-01-02', '2026-11-30 09:00:00', 'Y', 'N'),
    ('E0009', '2021021', '2000', '윤아름', 0, '17953', '해온도 해온시 포승읍', '', '031-680-2211', '20210301', '', 'D3100', 'P05',
     'areum.yoon@hanbit-precision.co.kr', '010-2345-1009', 'admin', '2024-01-02', '2026-11-30 09:00:00', 'Y', 'N'),
    ('E0010', '2022007', '2000', '송재원', 0, '18103', '해온도 오산시', '', '031-680-2212', '20220110', '', 'D3200', 'P06',
     'jaewon.song@hanbit-precision.co.kr', '010-2345-1010', 'admin', '2024-01-02', '2026-11-30 09:00:00', 'Y', 'N'),
    ('E0011', '2016009', '2000', '임하늘', 0, '17953', '해온도 해온시 포승읍', '', '031-680-2213', '20160801', '', 'D3300', 'P04',
     'haneul.lim@hanbit-precision.co.kr', '010-2345-1011', 'admin', '2024-01-02', '2026-11-30 09:00:00', 'Y', 'N'),
    ('E0012', '2015017', '3000', '조영수', 0, '48058', '한바다시 물결구', '', '051-740-3310', '20151001', '20261031', 'D2300',
     'P05', 'youngsoo.cho@hanbit-precision.co.kr', '010-2345-1012', 'admin', '2024-01-02', '2026-11-30 09:00:00', 'N', 'Y');

INSERT INTO LK_BA_EMP_INFO (EMP_NO, EMP_DISP_NO, BIZ_NO, EMP_NM, PIC_SEQ, POST_CD, ADDR1, ADDR2, TEL_NO, ETR_DATE, RETR_DATE,
                            DEPT_CD, EMP_POS_CD, EMAIL, MOBL_NO, REG_USER, REG_DT, BITCHK_DT, PAY_YN, DEL_YN,
                            TRMS_STS, TRMS_MSG, LINK_CD)
SELECT EMP_NO, EMP_DISP_NO, BIZ_NO, EMP_NM, PIC_SEQ, POST_CD, ADDR1, ADDR2, TEL_NO, ETR_DATE, RETR_DATE, DEPT_CD,
       EMP_POS_CD, EMAIL, MOBL_NO, REG_USER, REG_DT, BITCHK_DT, PAY_YN, DEL_YN,
       CASE WHEN EMP_NO = 'E0001' THEN 'EE' ELSE 'ES' END, '', '6000'
FROM BA_EMP_INFO;

INSERT INTO SL_ACC_CD (ACC_CD, BASE_YEAR, ACC_NM, USE_YN) VALUES
    ('81100', '2025', '복리후생비', 'Y'), ('81100', '2026', '복리후생비', 'Y'), ('81100', '2027', '복리후생비', 'Y'),
    ('81200', '2025', '여비교통비', 'Y'), ('81200', '2026', '여비교통비', 'Y'), ('81200', '2027', '여비교통비', 'Y'),
    ('81300', '2025', '접대비', 'Y'),     ('81300', '2026', '기업업무추진비', 'Y'), ('81300', '2027', '기업업무추진비', 'Y'),
    ('81400', '2025', '통신비', 'Y'),     ('81400', '2026', '통신비', 'Y'),     ('81400', '2027', '통신비', 'Y'),
    ('82200', '2025', '차량유지비', 'Y'), ('82200', '2026', '차량유지비', 'Y'), ('82200', '2027', '차량유지비', 'Y'),
    ('82600', '2025', '도서인쇄비', 'Y'), ('82600', '2026', '도서인쇄비', 'Y'), ('82600', '2027', '도서인쇄비', 'Y'),
    ('82900', '2025', '사무용품비', 'Y'), ('82900', '2026', '사무용품비', 'Y'), ('82900', '2027', '사무용품비', 'Y'),
    ('83000', '2025', '소모품비', 'Y'),   ('83000', '2026', '소모품비', 'Y'),   ('83000', '2027', '소모품비', 'Y'),
    ('83100', '2025', '지급수수료', 'Y'), ('83100', '2026', '지급수수료', 'Y'), ('83100', '2027', '지급수수료', 'Y'),
    ('84800', '2026', '교육훈련비', 'Y'), ('84800', '2027', '교육훈련비', 'Y'),
    ('26200', '2025', '미지급비용', 'Y'), ('26200', '2026', '미지급비용', 'Y'), ('26200', '2027', '미지급비용', 'Y');

-- The ERP staged the codes of the coming year; the training account is new in 2026.
INSERT INTO LK_SL_ACC_CD (ACC_CD, ACC_NM, DEL_YN, BASE_YEAR, TRMS_STS, TRMS_MSG, LINK_CD)
SELECT ACC_CD, ACC_NM, 'N', BASE_YEAR, 'ES', '', '6000' FROM SL_ACC_CD WHERE BASE_YEAR IN ('2026', '2027');
INSERT INTO LK_SL_ACC_CD (ACC_CD, ACC_NM, DEL_YN, BASE_YEAR, TRMS_STS, TRMS_MSG, LINK_CD) VALUES
    ('81700', '세금과공과', 'Y', '2027', 'ES', '', '6000');

INSERT INTO BA_BANK (BANK_CD, BANK_CD_REAL, BANK_NM) VALUES
    ('B01', '004', '한결은행'),
    ('B02', '088', '누리은행'),
    ('B03', '020', '다온은행'),
    ('B04', '081', '미르은행'),
    ('B05', '011', '들녘은행'),
    ('B06', '003', '바른기업은행'),
    ('B07', '090', '별빛뱅크');

INSERT INTO BA_ARAP_CD (ARAP_CD, ARAP_NM, ARAP_GB, USE_YN, DEL_YN) VALUES
    ('2110', '일반경비 지급', '2', 'Y', 'N'),
    ('2120', '여비 지급', '2', 'Y', 'N'),
    ('2130', '법인카드 대금 결제', '2', 'Y', 'N'),
    ('1110', '제품매출 입금', '1', 'Y', 'N'),
    ('2190', '기타 지출(폐지)', '2', 'N', 'Y');

INSERT INTO LK_BA_ARAP_CD (ARAP_CD, USE_YN, ARAP_GB, ARAP_NM, DEL_YN, DISP_SEQ, BIZ_NO, TRMS_STS, TRMS_MSG, LINK_CD)
SELECT ARAP_CD, USE_YN, ARAP_GB, ARAP_NM, DEL_YN, 0, '', 'ES', '', '6000' FROM BA_ARAP_CD;

INSERT INTO BA_PROD (PROD_NM, ACC_CD) VALUES ('식대', '81100'), ('택시', '81200'), ('도서', '82600');

INSERT INTO CATS_CARDCORP (CardCorpCode, CardCorpSName, CardCorpName) VALUES
    ('301', 'KB', '한결카드'),
    ('306', 'SH', '누리카드'),
    ('361', 'BCV', 'BC카드'),
    ('371', 'IBK', '바른기업은행카드');

-- Four corporate cards. The IBK card and the BC card settled through bank '003' never go to the
-- service (card filter); the BC card of the plant settles through NH and is sent.
INSERT INTO CATS_TMP_CARDINFO (CardNo, Datacode, CompanyId, SendDate, SeqNo, ReadFlag, Class, CorpName, CorpBizNo, CorpNo,
                               CardBrand, LocalBrand, CardType1, CardType2, CardType3, CardType4, CoopCode, CoopName,
                               KorName, EngName, Validity, MembZipcode, MembAddr1, MembAddr2, SettType, SettDay,
                               SettBankCode, SettAcctNo, MembTel, NoticeType, IssueDate, TmntDate, PauseDate, BeforeCard,
                               TrAcq, UserNo, UserName, BIZ_NO, DEPT_CD, EMP_CD, ACC_CD) VALUES
    ('9410123412341001', 'C1', '1248512345', '2026-11-02', '1', 'Y', '1', '한빛정밀 주식회사', '1248512345', '1101115678901',
     'VISA', 'KB', '법인', '개별', '신용', '', 'HB', '한빛정밀', '정우진', 'JUNG WOOJIN', '202911', '06164',
     '누리특별시 가온구 누리한로 521', '한빛빌딩 12층', '1', '14', '004', '12345678901234', '02-555-0100', 'E',
     '20241115', '', '', '', 'KB', 'E0005', '정우진', '1000', 'D2100', 'E0005', '81300'),
    ('4518443322110002', 'C1', '1248512345', '2026-11-02', '2', 'Y', '1', '한빛정밀 주식회사', '1248512345', '1101115678901',
     'MASTER', 'SH', '법인', '공용', '신용', '', 'HB', '한빛정밀', '경영지원본부 공용', 'HANBIT COMMON', '202803', '06164',
     '누리특별시 가온구 누리한로 521', '한빛빌딩 12층', '1', '25', '088', '110234567890', '02-555-0100', 'E',
     '20230310', '', '', '', 'SH', 'E0002', '이서연', '1000', 'D1100', 'E0002', '81100'),
    ('9430556677880003', 'C1', '1258554321', '2026-11-02', '3', 'Y', '1', '한빛정밀 주식회사', '1258554321', '1101115678901',
     'BC', 'BC', '법인', '개별', '신용', '', 'HB', '한빛정밀', '강동원', 'KANG DONGWON', '203005', '17953',
     '해온도 해온시 포승읍 해온항로 156', '', '1', '14', '011', '30101234567801', '031-680-2200', 'E',
     '20250601', '', '', '', 'BCV', 'E0008', '강동원', '2000', 'D3000', 'E0008', '82200'),
    ('9430556677880004', 'C1', '1258554321', '2026-11-02', '4', 'Y', '1', '한빛정밀 주식회사', '1258554321', '1101115678901',
     'BC', 'BC', '법인', '개별', '신용', '', 'HB', '한빛정밀', '윤아름', 'YOON AREUM', '203005', '17953',
     '해온도 해온시 포승읍 해온항로 156', '', '1', '14', '003', '04301234567802', '031-680-2200', 'E',
     '20250601', '', '', '', 'BCV', 'E0009', '윤아름', '2000', 'D3100', 'E0009', '83000'),
    ('5241990011220005', 'C1', '1248512345', '2026-11-02', '5', 'Y', '1', '한빛정밀 주식회사', '1248512345', '1101115678901',
     'MASTER', 'IBK', '법인', '개별', '체크', '', 'HB', '한빛정밀', '최민지', 'CHOI MINJI', '202812', '06164',
     '누리특별시 가온구 누리한로 521', '한빛빌딩 12층', '2', '01', '003', '04301234567805', '02-555-0100', 'E',
     '20231201', '', '', '', 'IBK', 'E0004', '최민지', '1000', 'D1200', 'E0004', '82900');

INSERT INTO LK_CATS_TMP_CARDINFO (CardNo, Datacode, CompanyId, SendDate, SeqNo, ReadFlag, Class, CorpName, CorpBizNo,
                                  CorpNo, CardBrand, LocalBrand, CardType1, CardType2, CardType3, CardType4, CoopCode,
                                  CoopName, KorName, EngName, Validity, MembZipcode, MembAddr1, MembAddr2, SettType,
                                  SettDay, SettBankCode, SettAcctNo, MembTel, NoticeType, IssueDate, TmntDate, PauseDate,
                                  BeforeCard, TrAcq, UserNo, UserName, BIZ_NO, DEPT_CD, EMP_CD, ACC_CD, DEL_YN,
                                  TRMS_STS, TRMS_MSG, LINK_CD)
SELECT CardNo, Datacode, CompanyId, SendDate, SeqNo, ReadFlag, Class, CorpName, CorpBizNo, CorpNo, CardBrand, LocalBrand,
       CardType1, CardType2, CardType3, CardType4, CoopCode, CoopName, KorName, EngName, Validity, MembZipcode, MembAddr1,
       MembAddr2, SettType, SettDay, SettBankCode, SettAcctNo, MembTel, NoticeType, IssueDate, TmntDate, PauseDate,
       BeforeCard, TrAcq, UserNo, UserName, BIZ_NO, DEPT_CD, EMP_CD, ACC_CD, 'N', 'ES', '', '6000'
FROM CATS_TMP_CARDINFO;

-- Card approvals of November and December 2026. SEQ 1008 already became an ERP resolution; 1009
-- and 1010 were bought with the filtered cards and stay in the ERP.
INSERT INTO CATS_TMP_APPROVAL (SEQ, COMPANYID, CLASS, CARDNO, APPRNO, TRANSDATE, TRANSTIME, CURRCODE, APPRTOT, ABROAD,
                               MERCHBIZNO, MERCHNO, MERCHNAME, MASTER, MERCHTEL, MERCHZIPCODE, MERCHADDR1, MERCHADDR2,
                               MCCNAME, MCCCODE, APPRAMT, VAT, TIPS, TRACQ, CVTRANS_YN, SLTRKEY) VALUES
    (1001, '1248512345', '1', '9410123412341001', '30012001', '20261103', '124512', 'KRW', 186000, 'N', '2118812345',
     '771234001', '한우명가 가온점', '박정육', '02-567-1234', '06232', '누리특별시 가온구 역삼로 123', '', '일반한식', '5812',
     169091, 16909, 0, 'KB', 'N', NULL),
    (1002, '1248512345', '1', '9410123412341001', '30012044', '20261110', '193055', 'KRW', 72000, 'N', '2208845678',
     '771234002', '더플레이스 별솔점', '이수진', '02-555-8877', '06164', '누리특별시 가온구 누리한로 521', 'B1', '양식',
     '5812', 65455, 6545, 0, 'KB', NULL, NULL),
    (1003, '1248512345', '1', '4518443322110002', '88120553', '20261112', '091502', 'KRW', 45000, 'N', '1048156789',
     '881234003', '오피스마루 새솔점', '김문구', '02-538-0101', '06221', '누리특별시 가온구 가람로 508', '', '문구/사무용품',
     '5943', 40909, 4091, 0, 'SH', 'N', NULL),
    (1004, '1248512345', '1', '4518443322110002', '88120871', '20261118', '120344', 'KRW', 132000, 'N', '2148123456',
     '881234004', '책마루서점 가온점', '책마루서점', '1544-1900', '06611', '누리특별시 보람구 가온대로 465', '', '서적',
     '5942', 120000, 12000, 0, 'SH', NULL, NULL),
    (1005, '1258554321', '1', '9430556677880003', '55021001', '20261121', '074011', 'KRW', 98000, 'N', '1258600011',
     '991234005', '푸른에너지 해온항주유소', '최주유', '031-683-1234', '17953', '해온도 해온시 포승읍 해온항로 12', '',
     '주유소', '5541', 89091, 8909, 0, 'BCV', 'N', NULL),
    (1006, '1258554321', '1', '9430556677880003', '55021377', '20261127', '182233', 'KRW', 264000, 'N', '1258611122',
     '991234006', '해온항 횟집', '정어부', '031-682-5555', '17953', '해온도 해온시 포승읍 만호리 45', '', '일반한식',
     '5812', 240000, 24000, 0, 'BCV', NULL, NULL),
    (1007, '1248512345', '1', '9410123412341001', '30012388', '20261203', '131005', 'KRW', 38500, 'N', '2118899999',
     '771234007', '모두 택시', '모두모빌리티', '1599-9400', '13529', '해온도 별내시 새벽구 은하역로 152', '',
     '택시', '4121', 35000, 3500, 0, 'KB', 'N', NULL),
    (1008, '1248512345', '1', '4518443322110002', '88119900', '20261028', '103000', 'KRW', 55000, 'N', '1048156789',
     '881234003', '오피스마루 새솔점', '김문구', '02-538-0101', '06221', '누리특별시 가온구 가람로 508', '', '문구/사무용품',
     '5943', 50000, 5000, 0, 'SH', 'Y', 'FA1B2C3D4E5F'),
    (1009, '1258554321', '1', '9430556677880004', '55030001', '20261119', '110000', 'KRW', 33000, 'N', '1258622233',
     '991234009', '해온공구상사', '윤공구', '031-681-7777', '17953', '해온도 해온시 포승읍 원정리 8', '', '공구',
     '5251', 30000, 3000, 0, 'BCV', 'N', NULL),
    (1010, '1248512345', '1', '5241990011220005', '71000123', '20261124', '150000', 'KRW', 27500, 'N', '1048156789',
     '881234003', '오피스마루 새솔점', '김문구', '02-538-0101', '06221', '누리특별시 가온구 가람로 508', '', '문구/사무용품',
     '5943', 25000, 2500, 0, 'IBK', NULL, NULL);

-- An expense resolution received in October (APPR_SEQ_NO 2026100017), booked by the ERP and paid
-- on 2026-11-25: its payment waits for the payment report.
INSERT INTO LK_SL_TRMAST (SLTRKEY, SLDATE, BIZ_NO, DEPT_CD, EMP_NO, ACT_AMT, ACT_EXHG_AMT, CURR_CD, ACT_TITLE, ACT_DETAIL,
                          ACT_FLAG, ACT_TYPE, ERP_CD, REG_USER_ID, REG_DATE, REG_TIME, MOD_USER_ID, MOD_DATE, MOD_TIME,
                          PRJ_NO, REQ_CNT, TRMS_STS, TRMS_MSG, LINK_CD, APPR_SEQ_NO) VALUES
    ('F7C21A0B93D4', '20261028', '1000', 'D2100', 'E0006', 84000, 84000, 'KRW', '10월 고객사 방문 교통비',
     '새솔트랜스 새솔공장 방문 (고속열차, 택시)', '0002', '0001', '', 'Corvane', '20261030', '101512', '', '', '', '', 0,
     'SS', '', '6000', '2026100017');
INSERT INTO LK_SL_ACT_PROOF (PROOF_KEY, SLTRKEY, ACT_DATE, CUST_CD, APPROVAL_MEANS, PROOF_AMT, PROOF_RMK, BIZSECTION_CD,
                             DEPT_CD, EMP_NO, EXPECT_DATE, ERP_CD, REG_USER_ID, REG_DATE, REG_TIME, MOD_USER_ID, MOD_DATE,
                             MOD_TIME, PRJ_NO, REQ_CNT, REQ_SEQ_NO, TRMS_STS, BGT_UNIT_CD, BGT_ITEM_CD, APPR_SEQ_NO,
                             RESOLLIST_SEQ_NO) VALUES
    ('F0D9E8C7B6A5', 'F7C21A0B93D4', '20261027', '', 'B03', 84000, '고속열차 가람-새터 왕복, 택시', 'B110', 'D2100', 'E0006',
     '20261125', '', 'Corvane', '20261030', '101512', '', '', '', '', 0, 0, 'SS', '', '', '2026100017', '1');
INSERT INTO LK_FC_COA_KGAAP (TR_MAST_SEQ, TR_COA_SEQ, PROOF_KEY, SLTRKEY, SLDATE, SLTR_KIND, DEBIT, CREDIT, CURR_CD,
                             EXHG_DEBIT, EXHG_CREDIT, ACC_CD, ACC_CD_RMK, RMK_NO, BIZ_NO, CUST_CD, BIZSECTION_CD, DEPT_CD,
                             EMP_NO, REG_USER_ID, REG_DATE, REG_TIME, MOD_USER_ID, MOD_DATE, MOD_TIME, PRJ_NO, REQ_CNT,
                             REQ_SEQ_NO, JRNL_SEQ_NO, TRMS_STS, ORG_REG_SEQ, ERP_CD, ARAP_CD, APPR_SEQ_NO,
                             RESOLLIST_SEQ_NO, PAYLINK_YN, CUST_BANK_CD, CUST_ACCT_NO) VALUES
    ('F11A22B33C44', 0, 'F0D9E8C7B6A5', 'F7C21A0B93D4', '20261027', '3', 84000, 0, 'KRW', 84000, 0, '81200',
     '고속열차 가람-새터 왕복, 택시', '', '1000', '', 'B110', 'D2100', 'E0006', 'Corvane', '20261030', '101512', '', '', '', '',
     0, 0, 0, 'SS', '', '', '0', '2026100017', '1', 'N', '', ''),
    ('F55D66E77F88', 1, 'F0D9E8C7B6A5', 'F7C21A0B93D4', '20261027', '4', 0, 84000, 'KRW', 0, 84000, '26200',
     '고속열차 가람-새터 왕복, 택시', '', '1000', '', 'B110', 'D2100', 'E0006', 'Corvane', '20261030', '101512', '', '', '', '',
     0, 0, 0, 'SS', '', '', '2120', '2026100017', '1', 'N', 'B01', '94120200123456');
INSERT INTO SL_TRMAST (SLTRKEY, SLDATE, BIZ_NO, DEPT_CD, EMP_NO, ACT_AMT, CURR_CD, ACT_TITLE, ACT_DETAIL, ACT_FLAG, ACT_TYPE,
                       APPR_SEQ_NO, REG_USER_ID, REG_DATE, REG_TIME) VALUES
    ('F7C21A0B93D4', '20261028', '1000', 'D2100', 'E0006', 84000, 'KRW', '10월 고객사 방문 교통비',
     '새솔트랜스 새솔공장 방문 (고속열차, 택시)', '0002', '0001', '2026100017', 'Corvane', '20261030', '101512');
INSERT INTO SL_ACT_PROOF (PROOF_KEY, SLTRKEY, ACT_DATE, APPROVAL_MEANS, PROOF_AMT, PROOF_RMK, BIZSECTION_CD, DEPT_CD, EMP_NO,
                          EXPECT_DATE, RESOLLIST_SEQ_NO) VALUES
    ('F0D9E8C7B6A5', 'F7C21A0B93D4', '20261027', 'B03', 84000, '고속열차 가람-새터 왕복, 택시', 'B110', 'D2100', 'E0006',
     '20261125', '1');
INSERT INTO FC_COA_KGAAP (TR_MAST_SEQ, TR_COA_SEQ, PROOF_KEY, SLTRKEY, SLDATE, SLTR_KIND, DEBIT, CREDIT, ACC_CD, ACC_CD_RMK,
                          ARAP_CD, CUST_BANK_CD, CUST_ACCT_NO) VALUES
    ('F11A22B33C44', 0, 'F0D9E8C7B6A5', 'F7C21A0B93D4', '20261027', '3', 84000, 0, '81200', '고속열차 가람-새터 왕복, 택시', '0',
     '', ''),
    ('F55D66E77F88', 1, 'F0D9E8C7B6A5', 'F7C21A0B93D4', '20261027', '4', 0, 84000, '26200', '고속열차 가람-새터 왕복, 택시',
     '2120', 'B01', '94120200123456');
INSERT INTO FC_TR_MAST (TR_MAST_SEQ, SLTRKEY, SLDATE, TR_AMT, REG_DATE) VALUES
    ('T2026103000001', 'F7C21A0B93D4', '20261027', 84000, '20261030');
INSERT INTO FC_PLAN (PLAN_SEQ, TR_MAST_SEQ, PLAN_STS, PLAN_DATE, ARAP_CD, ACC_CD, PLAN_AMT, CUST_BANK_CD, CUST_ACCT_NO) VALUES
    ('P2026103000001', 'T2026103000001', '4', '20261125', '2120', '26200', 84000, 'B01', '94120200123456');
INSERT INTO FC_SAN_FIX (TR_FIX_SEQ, PLAN_SEQ, FIX_DATE) VALUES ('X2026112500001', 'P2026103000001', '20261125');
INSERT INTO GL_FN_MAPPING (LINK_SEQ, LINK_TR_MAST_SEQ, FN_KIND, FN_ACCT_SEQ, FN_SEQ) VALUES
    ('F7C21A0B93D4', 'F11A22B33C44', '1', 'T2026103000001', 'P2026103000001'),
    ('F7C21A0B93D4', 'F55D66E77F88', '1', 'T2026103000001', 'P2026103000001');

-- The dealer's ERP database of a Fenwold installation (an Orvanta database on SQL Server), as far
-- as the Fenwold link and its settings window use it: the FW_ link tables, customers, items and
-- their units and variants, orders, sales and the ERP settings. For the embedded engine. Load it
-- on its own or after testkit/orvanta/orvanta_schema.sql (BA_SITE and BA_SYS_CFG are shared and
-- created only when missing). Texts as varchar, keys as the ERP types them (decimal(15,0) item keys,
-- an identity unit key), quantities and money as numeric(19,4), time stamps as datetime.
-- FENWOLD_SEND_YN = 'Y' marks an ERP row already sent to the link server.

CREATE TABLE IF NOT EXISTS BA_SITE (
    BIZ_NO   varchar(20)  NOT NULL PRIMARY KEY,
    SITE_NM  varchar(100)
);

CREATE TABLE IF NOT EXISTS BA_SYS_CFG (
    MNG_GB   varchar(10)  NOT NULL,
    CFG_GB   varchar(10)  NOT NULL,
    CFG_ID   varchar(10)  NOT NULL,
    CFG_CD   varchar(10)  NOT NULL,
    CFG_NM   varchar(100),
    CFG_VAL  varchar(100),
    PRIMARY KEY (MNG_GB, CFG_GB, CFG_ID, CFG_CD)
);

CREATE TABLE BA_MENU_BASE (
    NODE_ID   varchar(10)  NOT NULL PRIMARY KEY,
    NODE_NM   varchar(100),
    CLASS_NM  varchar(50)
);

-- The dealer's link record: the link server's address (settings window) and the business places
-- published by the firm (master data step).
CREATE TABLE FW_TXNCONNCD (
    TXNCONNCD     varchar(10)  NOT NULL PRIMARY KEY,
    IP            varchar(50),
    PORT          varchar(10),
    DB_NM         varchar(100),
    ID            varchar(50),
    PASS          varchar(100),
    BUSIPLCD      varchar(10),
    BUSIPLCD_ORD  varchar(10),
    BUSIPLCD_CTR  varchar(10),
    BUSIPLCD_CUT  varchar(10),
    PICKING_YN    varchar(1),
    BITCHK_DT     datetime
);

CREATE TABLE BA_CUST (
    CUST_CD         varchar(13)   NOT NULL PRIMARY KEY,
    CUST_USE_CD     varchar(20),
    CUST_NM         varchar(100),
    CUST_BRN_TYPE   varchar(1),
    BIZ_NO          varchar(13),
    REG_BIZ_NO      varchar(13),
    CEO_NM          varchar(50),
    BSCD            varchar(100),
    INTP            varchar(100),
    POST_CD         varchar(10),
    Addr            varchar(200),
    TEL_NO          varchar(30),
    FAX_NO          varchar(30),
    DEL_YN          varchar(1)    DEFAULT 'N',
    DISP_SEQ        varchar(10), -- display order, typed by hand: not always a number
    BIZ_CD          varchar(20),
    CUST_AR_YN      varchar(1),
    CUST_AP_YN      varchar(1),
    CHR_CD          varchar(20),
    CUST_TYPE       varchar(1),
    CORP_NO         varchar(20),
    CORP_YN         varchar(1),
    CEO_REG         varchar(20),
    ACCOUNT_TYPE    varchar(10),
    ACCOUNT_NO      varchar(50),
    ACCOUNT_CODE    varchar(10),
    FINANCIAL_CODE  varchar(10),
    WHOLESALE       varchar(10),
    RETAIL          varchar(10),
    CURR_CODE       varchar(10),
    LC_SDATE        varchar(8),
    LC_EDATE        varchar(8),
    CARD_CODE       varchar(10),
    STORE_NO        varchar(20),
    CARD_NO         varchar(30),
    PAYMENT_DATE    varchar(10),
    COMMISSION      varchar(10),
    USE_YN          varchar(1)    DEFAULT 'Y',
    ERP_CD          varchar(20),
    CUST_ENGNM      varchar(100),
    ADDR_ENG        varchar(200),
    MOD_USER        varchar(20),
    MOD_DT          datetime,
    TAX_ADDR_GB     varchar(1),
    FENWOLD_YN      varchar(1)
);

CREATE TABLE BA_ITEM_MAST (
    ITEMKEY             decimal(15,0)  NOT NULL PRIMARY KEY,
    NICKNAME            varchar(20),   -- the firm's goods code
    BARCODE             varchar(30),
    ITEMNAME            varchar(100),
    STOCK_MGR_UNIT_KEY  decimal(18,0),
    IN_MGR_UNIT_KEY     decimal(18,0),
    OUT_MGR_UNIT_KEY    decimal(18,0),
    VIEW_UNIT_KEY       decimal(18,0),
    DET_SIZE            varchar(100),
    ITEM_KIND           varchar(1),
    ITEM_TYPE           varchar(1),
    GROUP_KEY           varchar(15),
    GROUP2_KEY          varchar(15),
    VAT_BOOL            varchar(1),    -- '0': taxable, '1': exempt
    ETC_MEMO            varchar(200),
    PROP_STOCK          numeric(19,4),
    SAFE_STOCK          numeric(19,4),
    MST_BUY_CUSTKEY     varchar(13),
    BASIC_PROFITRATE    numeric(19,4),
    REG_USER_ID         varchar(20),
    REG_DT              varchar(20),
    MOD_USER_ID         varchar(20),
    MOD_DT              varchar(20),
    HID_CHK             varchar(1),
    DEL_YN              varchar(1)     DEFAULT 'N',
    BACH_REG_YN         varchar(1),
    VIEW_WORK           varchar(10),
    HARDNESS            varchar(50),
    SURFACE             varchar(50),
    DRAWING_NO          varchar(50),
    HS_CODE             varchar(20),
    FENWOLD_YN          varchar(1),    -- THIRD_YN of the firm: 'N' = the dealer's own range
    ORDERDT_INFO        varchar(20),
    ORDERDT_INFO_OLD    varchar(20),
    ORDERDT_INFO_APPDT  varchar(8),
    ROWSTS              varchar(1),
    ROWSTS_APPDT        varchar(8),
    ODRUP_YN            varchar(1),
    CUT_YN              varchar(1),
    STK_CTRL_APPDT      varchar(8),
    STK_CTRL_YN_NEW     varchar(1),
    STK_CTRL_YN_OLD     varchar(1),
    BITCHK_DT           datetime
);

-- Units of an item; MGR_UNIT_KEY is an identity column (read back with @@IDENTITY).
CREATE TABLE BA_ITEM_MGR_UNIT (
    MGR_UNIT_KEY      INTEGER        PRIMARY KEY AUTOINCREMENT,
    ITEMKEY           decimal(15,0)  NOT NULL,
    MGR_UNIT_DSP_SEQ  varchar(5),
    MGR_UNIT_CD       varchar(10),
    MGR_UNIT_NM       varchar(50),
    BASIC_UNIT_KEY    varchar(10),
    PRICE_CURR_CD     varchar(3),
    BASIC_UNIT_COUNT  numeric(19,4),
    MGR_UNIT_COUNT    numeric(19,4),
    BUY_CURR_PRICE    numeric(19,4),
    SALE_CURR_PRICE   numeric(19,4)
);

-- Processed variants of an item.
CREATE TABLE BA_ITEM_STANDARD (
    STANDARD_KEY   bigint         NOT NULL PRIMARY KEY,
    ITEM_KEY       decimal(15,0)  NOT NULL,
    STANDARD_CD    varchar(100),
    STANDARD_RATE  numeric(19,4),
    STANDARD_SIZE  varchar(110),
    DESCRIPTION    varchar(10)    -- the firm's cut code
);

CREATE TABLE FW_GOOD_SALPRC (
    ITEMKEY          decimal(15,0),
    NICKNAME         varchar(20)    NOT NULL,
    SALPRC_APPDT_FR  varchar(8)     NOT NULL,
    SALPRC_APPDT_TO  varchar(8),
    SALPRC           numeric(19,4),
    BITCHK_DT        datetime,
    PRIMARY KEY (NICKNAME, SALPRC_APPDT_FR)
);

CREATE TABLE FW_CLOSE (
    FW_CLOSE_KEY  varchar(15)  NOT NULL PRIMARY KEY,
    BUSIPLCD_ORD  varchar(10),
    SLIPCD        varchar(20),
    CLOSDT        varchar(8),
    CLOS_CK       varchar(1),
    BITCHK_DT     datetime
);

CREATE TABLE FW_CHASU_CLOSE (
    CHASU      varchar(10)  NOT NULL,
    CLOSDT     varchar(8)   NOT NULL,
    CLOS_CK    varchar(1),
    BITCHK_DT  datetime,
    PRIMARY KEY (CHASU, CLOSDT)
);

-- Which purchase order line of the dealer answers which sale order line of its customer, and the
-- firm's slip that confirmed it.
CREATE TABLE FW_MAPPING (
    BUY_ORDER_KEY   varchar(15)  NOT NULL,
    BUY_ORDER_SEQ   varchar(10)  NOT NULL,
    SALE_ORDER_KEY  varchar(15),
    SALE_ORDER_SEQ  varchar(10),
    SLIPNO          varchar(20),
    SEQNO           varchar(10),
    BITCHK_DT       datetime,
    PRIMARY KEY (BUY_ORDER_KEY, BUY_ORDER_SEQ)
);

-- Orders: ORDER_KIND '2' sale order of a customer, '3' stock purchase of the dealer.
CREATE TABLE SP_ORDER_MAST (
    ORDER_KEY   varchar(15)  NOT NULL PRIMARY KEY,
    ORDER_DATE  varchar(8),
    ORDER_KIND  varchar(1),
    CUST_CD     varchar(13),
    BIZ_NO      varchar(20),
    BIGO        varchar(200)
);

CREATE TABLE SP_ORDER_ITEM (
    ORDER_KEY              varchar(15)    NOT NULL,
    ITEM_SEQ               varchar(10)    NOT NULL,
    ITEMKEY                decimal(15,0),
    UNIT_PRICE             numeric(19,4),
    VAT_KIND               varchar(1),    -- '0': taxable
    VAT_INCLUSION          varchar(1),    -- 'Y': price includes VAT, 'N': VAT on top
    FENWOLD_SEND_YN        varchar(1),
    FENWOLD_ORDER_MAKE_YN  varchar(1),
    BITCHK_DT              datetime,
    PRIMARY KEY (ORDER_KEY, ITEM_SEQ)
);

-- Quantities and amounts of an order line by use: ITEM_KIND '0' ordered, '1' delivered (with the
-- sale line it became in BUSI_KEY / BUSI_SEQ).
CREATE TABLE SP_ORDER_USE_LIST (
    ORDER_KEY        varchar(15)    NOT NULL,
    ITEM_SEQ         varchar(10)    NOT NULL,
    ITEM_KIND        varchar(1)     NOT NULL,
    QNT              numeric(19,4),
    BUSI_KEY         varchar(15),
    BUSI_SEQ         varchar(10),
    FENWOLD_RTN_QTY  numeric(19,4),
    CURR_AMT         numeric(19,4),
    CURR_VAT         numeric(19,4),
    KRW_AMT          numeric(19,4),
    KRW_VAT          numeric(19,4),
    BITCHK_DT        datetime,
    PRIMARY KEY (ORDER_KEY, ITEM_SEQ, ITEM_KIND)
);

CREATE TABLE SP_SALE_MAST (
    SLKEY       varchar(15)   NOT NULL PRIMARY KEY,
    SLDATE      varchar(8),
    PRE_SLDATE  varchar(8),
    RETURN_YN   varchar(1),
    BIGO        varchar(200)
);

-- Sale lines; BUSI_KIND '2' a return.
CREATE TABLE SP_SALE_ITEM (
    SLKEY            varchar(15)    NOT NULL,
    SLSEQ            varchar(10)    NOT NULL,
    ITEMKEY          decimal(15,0),
    POST_PROCESS_ID  varchar(20),
    BUSI_KIND        varchar(1),
    CLAIM_REASON     varchar(100),
    QNT              numeric(19,4),
    KRW_AMT          numeric(19,4),
    KRW_VAT          numeric(19,4),
    FENWOLD_SEND_YN  varchar(1),
    PRIMARY KEY (SLKEY, SLSEQ)
);

-- Posting of sale documents to vouchers.
CREATE TABLE GL_SB_MAPPING (
    POST_PROCESS_ID  varchar(20)  NOT NULL PRIMARY KEY,
    SLTRKEY          varchar(15)
);

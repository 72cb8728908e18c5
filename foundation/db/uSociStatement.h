#pragma once

// Internal to the foundation: what the engines reached through SOCI (SQL Server over ODBC and
// FreeTDS, Firebird) share: running one statement with its parameters and reading its rows, and the
// transaction record. An engine unit derives from TSociBackend and states how it differs: how texts
// cross the wire, how numbers are bound, what happens after a statement outside a transaction, and
// its routines.

#include "uDbBackend.h"

#include <memory>
#include <optional>
#include <soci/soci.h>
#include <string>
#include <vector>

namespace corvane {

class TSociBackend : public TDbBackend {
public:
    explicit TSociBackend(std::unique_ptr<soci::session> session) : session_(std::move(session)) {}
    ~TSociBackend() override;

    bool Connected() override { return session_->is_connected(); }
    TDbRows Execute(const std::string& sql, const TDbParams& params) override {
        return Run(sql, params, false);
    }
    void ExecuteEach(const std::string& sql, const TDbParams& params, const TDbRowHandler& onRow) override;
    void Begin() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override { return inTransaction_; }

protected:
    // singleText: the statement is a batch whose one result is a single text column (the output
    // parameter of a procedure call); it is read into a plain string, without describing the batch.
    TDbRows Run(const std::string& sql, const TDbParams& params, bool singleText,
                const TDbRowHandler* onRow = nullptr);
    // Raises EDbError with the driver's message (DriverMessage).
    [[noreturn]] void Rethrow(const std::exception& e) const;
    soci::session& Session() { return *session_; }

    // The engine's text encoding on the wire; SOCI hands texts over as bytes.
    virtual std::string ToWire(const std::string& utf8) const { return utf8; }
    virtual std::string FromWire(const std::string& bytes) const { return bytes; }
    // The driver's message as UTF-8.
    virtual std::string DriverMessage(const std::string& what) const { return what; }
    // Whole numbers are bound as text (the driver converts text to any column type).
    virtual bool IntegersAsText() const { return false; }
    // Before every statement.
    virtual void BeforeStatement() {}
    // After every statement run outside an explicit transaction; ok: the statement succeeded.
    virtual void AfterStatement(bool /*ok*/) {}
    // Before the driver's begin.
    virtual void BeforeBegin() {}
    // After the driver allocated the statement, before it is prepared.
    virtual void StatementAllocated(soci::statement&) {}
    // After a statement that returns rows ran: per column of row, whether it holds exact decimals
    // that the driver would hand over as binary floating point; their values are read with
    // ExactDecimal instead. Empty: none.
    virtual std::vector<bool> ExactDecimalColumns(soci::statement&, const soci::row&) { return {}; }
    // The value of such a column in the current row as decimal text (nullopt: null).
    virtual std::optional<std::string> ExactDecimal(soci::statement&, std::size_t /*column*/) {
        return std::nullopt;
    }
    // After a statement that returns rows ran: per result column, the most bytes of text the
    // driver hands over for it in one piece (0: no limit). A text that comes near its limit may have
    // been cut (a driver that converts the server's code page to UTF-8 gives a column the width the
    // server declared, in the server's bytes); RestOfText then reads what follows. Empty: none.
    virtual std::vector<std::size_t> TextLimits(soci::statement&, std::size_t /*columns*/) { return {}; }
    // The wire bytes of a text column of the current row that the fetch did not hand over ("" when
    // it handed over all).
    virtual std::string RestOfText(soci::statement&, std::size_t /*column*/) { return {}; }

private:
    void RunStatement(const std::string& sql, const TDbParams& params, TDbRows& result, bool singleText,
                      const TDbRowHandler* onRow);
    std::optional<std::string> Cell(const soci::row& row, std::size_t i) const;
    // The text the driver handed over, with its rest where it came near its limit.
    std::optional<std::string> Text(soci::statement& st, std::size_t i, const std::string& fetched,
                                    const std::vector<std::size_t>& limits);
    void StatementEnded(bool ok);

    std::unique_ptr<soci::session> session_;
    bool inTransaction_ = false;
};

} // namespace corvane

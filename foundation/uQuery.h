#pragma once

#include "uAmount.h"
#include "uDbConnection.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A query object of the data module (ADOQueryC1, FIBDataSet, ...): SQL text with named
// parameters, run on its connection, all rows read into memory with a cursor over them.
//
//   auto& q = dm.ADOQueryC1;
//   q.Close();
//   q.SetSQL("SELECT DEPT_CD, DEPT_NM FROM LK_BA_DEPT WHERE LINK_CD = :link AND TRMS_STS IN ('ES','EG')");
//   q.ParamText("link", "6000");
//   q.Open();
//   for (q.First(); !q.Eof(); q.Next())
//       use(q.FieldByName("DEPT_CD"), q.AmountByName("ACT_AMT"));
//
// Every value goes in as a bound parameter (":name", letters, digits and '_'; the same name may
// appear several times). Open and ExecSQL trace the statement (TraceText) before it runs and the
// error text when it fails, then throw EDbError; callers need not trace the statement again.
// Field names compare case-insensitively (Firebird reports them in upper case).
class TDbQuery {
public:
    TDbQuery(TDbConnection& connection, std::string name);

    const std::string& Name() const { return name_; }
    TDbConnection& Connection() const { return connection_; }

    // Replaces the SQL text; closes the query and clears the parameters.
    void SetSQL(const std::string& sql);
    const std::string& SQL() const { return sql_; }

    // Parameter values, by name without ':'. Setting a name again replaces its value.
    TDbQuery& Param(const std::string& name, TDbValue value);
    TDbQuery& ParamText(const std::string& name, const std::string& value) {
        return Param(name, TDbValue(value));
    }
    TDbQuery& ParamInt(const std::string& name, long long value) { return Param(name, TDbValue(value)); }
    TDbQuery& ParamAmount(const std::string& name, TAmount value) { return Param(name, TDbValue(value)); }
    TDbQuery& ParamNull(const std::string& name) { return Param(name, TDbValue::Null()); }
    void ClearParams() { params_.clear(); }
    const TDbParams& Params() const { return params_; }

    // The SQL text with every parameter replaced by its value as a literal, for traces.
    std::string TraceText() const;

    // Runs the select and reads every row; the cursor is on the first row. Throws EDbError.
    void Open();
    // Runs a statement that returns no rows; returns the number of rows it changed.
    long long ExecSQL();
    // Runs the SQL text as one INSERT of one row and returns that row's identity value
    // (TDbConnection::InsertReturningIdentity).
    long long InsertReturningIdentity();
    // Forgets the rows (the SQL text and parameters stay).
    void Close();
    bool Active() const { return active_; }

    // Cursor over the rows read by Open.
    void First() { pos_ = 0; }
    void Next() {
        if (pos_ < rows_.Rows.size())
            ++pos_;
    }
    bool Eof() const { return pos_ >= rows_.Rows.size(); }
    bool IsEmpty() const { return rows_.Rows.empty(); }
    int RecordCount() const { return static_cast<int>(rows_.Rows.size()); }
    int RecNo() const { return static_cast<int>(pos_) + 1; }
    long long RowsAffected() const { return rows_.RowsAffected; }

    // Fields of the current row. An unknown field name throws EDbError ("Field 'X' not found");
    // reading at Eof throws too.
    bool HasField(const std::string& name) const;
    std::vector<std::string> FieldNames() const { return rows_.Columns; }
    // Text of the field; null reads as the empty text (or nullText when given).
    std::string FieldByName(const std::string& name) const;
    std::string FieldByName(const std::string& name, const std::string& nullText) const;
    std::optional<std::string> FieldValue(const std::string& name) const;
    bool IsNull(const std::string& name) const;
    // The field as a four-decimal amount, exact; null reads as 0. Throws EDbError when the text
    // is not a number.
    TAmount AmountByName(const std::string& name) const;
    // The field as a whole number; null reads as 0. Throws EDbError when it is not one.
    long long IntegerByName(const std::string& name) const;

    // All rows as read (for tests and dumps).
    const TDbRows& Rows() const { return rows_; }

private:
    std::size_t ColumnIndex(const std::string& name) const;
    const std::optional<std::string>& Cell(const std::string& name) const;

    TDbConnection& connection_;
    std::string name_;
    std::string sql_;
    TDbParams params_;
    TDbRows rows_;
    std::size_t pos_ = 0;
    bool active_ = false;
};

// The column of the first row that sql with params gives on q, "" when it gives none.
std::string FirstValue(TDbQuery& q, const std::string& sql, const TDbParams& params,
                       const std::string& column);
// The column when sql gives exactly one row, "" for none or several.
std::string OnlyValue(TDbQuery& q, const std::string& sql, const TDbParams& params,
                      const std::string& column);

} // namespace corvane

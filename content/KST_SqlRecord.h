#pragma once

// A small object layer over SQLite through which the sample database defines, reads and writes
// its tables. Cells travel as text in both directions, as SQLite's text conversion gives them.
// Values never become part of the SQL text: every statement that carries a value has a "?"
// placeholder for it and the value is bound to it. Table names, column names and conditions
// are program text. All text is UTF-8 in std::string. Nothing here throws; failures come back
// as false or null, with the result code and error text kept in the objects.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Column type codes: the type of a field and of a value.
enum SqlColumnType
{
    sqlTypeNone = 0,
    sqlTypeInteger = 1,
    sqlTypeText = 2,
    sqlTypeReal = 3,
    sqlTypeInteger4 = 4, // another integer column; no table uses it
    sqlTypeTime = 5 // whole seconds since 1970-01-01 00:00 UTC
};

enum SqlFieldKind
{
    sqlFieldOrdinary = 0,
    sqlFieldKey = 1,
    sqlFieldEnd = 2 // closes a definition list; never part of a set
};

enum SqlFieldFlags
{
    sqlFlagNotNull = 1,
    sqlFlagPrimaryKey = 2
};

// One column definition.
class SqlField
{
public:
    // An ordinary column.
    SqlField (std::string name, int type, int flags);
    // The key field "_ID" INTEGER PRIMARY KEY (sqlFieldKey) or the end marker (sqlFieldEnd).
    explicit SqlField (int kind);

    const std::string& getName() const { return name; }
    int getKind() const { return kind; }
    int getType() const { return type; }
    int getIndex() const { return index; }
    bool isNotNull() const { return (flags & sqlFlagNotNull) != 0; }
    bool isPrimaryKey() const { return (flags & sqlFlagPrimaryKey) != 0; }

    std::string getTypeName() const;
    // "name TYPE[ PRIMARY KEY][ NOT NULL]", trimmed.
    std::string getDefinition() const;

private:
    friend class SqlFieldSet;

    std::string name;
    int kind = sqlFieldOrdinary;
    int type = sqlTypeNone;
    int index = -1;
    int flags = 0;
};

// The fields of one table in column order. Result rows are matched to fields by position, so a
// set lists the columns exactly in the order in which its table holds them.
class SqlFieldSet
{
public:
    // Every entry before the first end marker (or all of them), in order.
    explicit SqlFieldSet (const std::vector<SqlField>& definitionList);

    std::string getDefinition() const;
    std::string getColumnNames() const;
    const SqlField* findField (const std::string& name) const;
    const SqlField* getField (int position) const;
    int count() const { return (int) fields.size(); }

private:
    std::vector<SqlField> fields;
    std::map<std::string, int> positionByName;
};

// One cell.
class SqlValue
{
public:
    bool isNull() const { return null; }
    int getType() const { return type; }

    void setInteger (int64_t value);
    void setDouble (double value);
    void setString (const std::string& value);
    // Null for a null pointer; the type becomes the given code either way.
    void setText (const char* value, int typeCode);

    int64_t asInteger() const;
    double asDouble() const;
    // A time value reads as formatSqlTime of its seconds.
    std::string asString() const;

    // Binds the value to a statement parameter the way a column of the given type stores it:
    // text columns get the text; other columns get the number the text spells (as a literal
    // in the statement would be), or the text when it spells none; a time value its seconds.
    int bindTo (sqlite3_stmt* statement, int position, int columnType) const;

private:
    std::string text;
    bool null = true;
    int type = sqlTypeNone;
};

// A value bound to one "?" of a statement, with the type of the column it is meant for.
struct SqlParameter
{
    SqlValue value;
    int columnType = sqlTypeNone;
};

using SqlParameters = std::vector<SqlParameter>;

// A value for a text column, for conditions that compare against outside text.
SqlParameter makeSqlTextParameter (const std::string& text);

// One row: one value per field of the set that describes it. The set is not owned; it
// belongs to the record set or table that made the row, or to the caller.
class SqlRecord
{
public:
    explicit SqlRecord (const SqlFieldSet& fields);

    const SqlFieldSet& getFields() const { return *fields; }
    int getNumValues() const { return (int) values.size(); }

    void resize (int count);

    SqlValue* getValue (const std::string& name);
    const SqlValue* getValue (const std::string& name) const;
    SqlValue* getValue (int position);
    const SqlValue* getValue (int position) const;

    void setString (const std::string& name, const std::string& value);
    void setDouble (const std::string& name, double value);
    void setTime (const std::string& name, int64_t secondsSince1970);

    void setInteger (int position, int64_t value);
    void setDouble (int position, double value);
    void setString (int position, const std::string& value);
    void setText (int position, const char* value, int typeCode);

    // The value of the set's first key field, or null.
    const SqlValue* getKeyIdValue() const;

    // "insert into T (columns) values (?, ...)": every column, the key too (a key never set
    // is null, so SQLite chooses it). Fills parameters with the values in column order.
    std::string getInsertSql (const std::string& table, SqlParameters& parameters) const;
    // "update T set a=?, b=? where _ID = ?": every non-key column, then the key.
    std::string getUpdateSql (const std::string& table, SqlParameters& parameters) const;

private:
    const SqlFieldSet* fields;
    std::vector<SqlValue> values;
};

// The connection.
//
// A statement that finds the file locked by another connection waits for it in short sleeps:
// each statement up to the busy timeout, or, between beginSharedWait and endSharedWait, all the
// statements together up to the time given there, so that a caller that runs several
// statements waits once, not once per statement. The connection counts what its statements
// met, for callers that must tell a file another program holds from one that cannot be read.
class SqlDatabase
{
public:
    SqlDatabase() = default;
    ~SqlDatabase();

    // Opens for reading and writing, creating the file when missing. A failed open keeps the
    // handle SQLite returns (so later statements fail on it) and its error text.
    bool open (const std::string& path);
    void close();

    // How long a statement waits for another connection's lock before it fails; applies to
    // the open connection and to later opens.
    void setBusyTimeout (int milliseconds);
    static constexpr int defaultBusyTimeoutMs = 1000;

    // From here to endSharedWait the statements wait at most this long in all (0: not at all).
    void beginSharedWait (int milliseconds);
    void endSharedWait();

    // Statements that met another connection's lock and slept waiting for it; statements that
    // failed because of it (waited the time out, or were not let to wait); statements that
    // found the file not a database or damaged; every statement run.
    int getNumBusyWaits() const noexcept { return busyWaits.load(); }
    int getNumBusyRefusals() const noexcept { return busyRefusals.load(); }
    int getNumUnreadableResults() const noexcept { return unreadableResults.load(); }
    int getNumStatements() const noexcept { return statements.load(); }

    // Record sets report the outcome of each statement on the connection here.
    static void noteStatement (sqlite3* handle, int resultCode);

    sqlite3* getHandle() const { return handle; }
    int getResultCode() const { return resultCode; }
    bool isOk() const { return resultCode == 0; }
    const std::string& getLastError() const { return lastError; }

private:
    static int waitWhileBusy (void* database, int attempt);

    sqlite3* handle = nullptr;
    std::string lastError;
    int resultCode = 1;
    int busyTimeoutMs = defaultBusyTimeoutMs;
    bool sharedWait = false;
    std::chrono::steady_clock::time_point waitDeadline;
    std::atomic<int> busyWaits { 0 }, busyRefusals { 0 }, unreadableResults { 0 }, statements { 0 };

    SqlDatabase (const SqlDatabase&) = delete;
    SqlDatabase& operator= (const SqlDatabase&) = delete;
};

// The result of running one statement: its rows in the order SQLite delivered them. Running
// the next statement replaces the rows, so a row pointer is only good until then.
class SqlRecordSet
{
public:
    SqlRecordSet (sqlite3* handle, const SqlFieldSet& fields);

    // Runs one statement with its "?" parameters bound in order; true when SQLite reports
    // success. Rows are meaningful only after a successful statement.
    bool query (const std::string& sql, const SqlParameters& parameters = {});
    void close();

    int getResultCode() const { return resultCode; }
    bool isOk() const { return resultCode == 0; }
    const std::string& getLastError() const { return lastError; }
    const SqlFieldSet& getFields() const { return fields; }

    int getRowCount() const { return (int) rows.size(); }
    SqlRecord* getRow (int position);
    // The first value of the first row after a successful statement, or null.
    const SqlValue* getFirstValue() const;

private:
    void addRow (sqlite3_stmt* statement);

    sqlite3* handle;
    std::string lastError;
    int resultCode = 1;
    SqlFieldSet fields;
    std::vector<SqlRecord> rows;

    SqlRecordSet (const SqlRecordSet&) = delete;
    SqlRecordSet& operator= (const SqlRecordSet&) = delete;
};

// A named table; its record set holds the rows of its last read.
class SqlTable
{
public:
    SqlTable (sqlite3* handle, std::string name, const SqlFieldSet& fields);

    const std::string& getName() const { return name; }
    const SqlFieldSet& getFields() const { return recordSet.getFields(); }
    SqlRecordSet& getRecordSet() { return recordSet; }

    std::string getCreateSql() const;
    bool exists();
    // True when the table exists or was created.
    bool create();
    bool queryAll();
    // The first row whose column holds the given text, or null.
    SqlRecord* findFirst (const std::string& column, const std::string& value);
    // Deletes the rows matching the condition (program text, with "?" for the parameters);
    // every row for an empty condition.
    bool deleteWhere (const std::string& condition, const SqlParameters& parameters = {});
    bool addRecord (const SqlRecord* record);
    bool updateRecord (const SqlRecord* record);
    bool query (const std::string& sql, const SqlParameters& parameters = {});

    int getRowCount() const { return recordSet.getRowCount(); }
    SqlRecord* getRow (int position) { return recordSet.getRow (position); }

private:
    bool runSeparately (const std::string& sql, const SqlParameters& parameters);

    sqlite3* handle;
    std::string name;
    SqlRecordSet recordSet;
};

// Local time of the point in time as "%d-%m-%Y %H:%M, %a"; empty when it cannot be converted.
std::string formatSqlTime (int64_t secondsSince1970);
// The system clock in whole seconds since 1970; -1 when it is not available.
int64_t currentSqlTime();

/*
 * Implements the SQLite layer declared in the header: field definitions become CREATE TABLE and
 * column text, records become parameterised insert and update statements, and values carry text
 * that is bound as an integer, real or text according to the column type. SqlRecordSet::query
 * prepares, binds, steps and collects every result row as text into SqlRecords. The fields of a
 * row are matched to its columns by position, and the outcome of each statement is reported to
 * SqlDatabase::noteStatement. A database registers its handle in a process-wide map guarded by a
 * mutex, so that record sets holding only the raw handle can update that connection's counters.
 * SqlTable reads into its own record set and runs writes in a fresh one, so the rows of its last
 * read survive.
 */
#include "content/KST_SqlRecord.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iterator>
#include <locale>
#include <mutex>
#include <sstream>
#include <thread>

namespace
{
    // The separator goes only between parts, and no parts gives an empty string; for example {"a",
    // "b"} with ", " gives "a, b".
    std::string join (const std::vector<std::string>& parts, const char* separator)
    {
        std::string result;
        for (size_t i = 0; i < parts.size(); ++i)
        {
            if (i > 0)
                result += separator;
            result += parts[i];
        }
        return result;
    }

    // Strips space, tab, newline and carriage return from both ends, and an all-blank text gives
    // an empty string. A definition with an empty type name, "x " for instance, is trimmed back to
    // "x".
    std::string trimmed (const std::string& text)
    {
        const auto isBlank = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        size_t start = 0, end = text.size();
        while (start < end && isBlank (text[start]))
            ++start;
        while (end > start && isBlank (text[end - 1]))
            --end;
        return text.substr (start, end - start);
    }

    // Numbers are written and read in the C locale whatever locale the host has set, so that
    // a stored 440.00000000 never turns into 440,00000000.
    std::string formatFixed8 (double value)
    {
        std::ostringstream out;
        out.imbue (std::locale::classic());
        out << std::fixed << std::setprecision (8) << value;
        return out.str();
    }

    // Reads a number from the start of the text; consumed tells whether it took all of it.
    double parseDouble (const std::string& text, bool& consumedAll)
    {
        std::istringstream in (text);
        in.imbue (std::locale::classic());
        double value = 0.0;
        // Text with no leading number, such as "abc" or "", yields 0 with consumedAll false.
        if (! (in >> value))
        {
            consumedAll = false;
            return 0.0;
        }
        // "12.5" ends at end of stream and counts as consumed; "12.5 " leaves a space behind, so
        // it does not count and is later bound as text.
        consumedAll = in.peek() == std::char_traits<char>::eof();
        return value;
    }

    bool parseWholeInteger (const std::string& text, int64_t& value)
    {
        if (text.empty())
            return false;
        // strtoll sets errno only on error, so errno is cleared first to catch overflow as ERANGE.
        errno = 0;
        char* end = nullptr;
        const auto parsed = std::strtoll (text.c_str(), &end, 10);
        // Every character must be used: "42" passes, while "4.2" stops at the dot and fails.
        if (errno != 0 || end == text.c_str() || *end != 0)
            return false;
        value = (int64_t) parsed;
        return true;
    }

    // The name of every key field and of the column in the update's where clause.
    const std::string keyName = "_ID";
}

//==============================================================================
SqlField::SqlField (std::string fieldName, int fieldType, int fieldFlags)
    : name (std::move (fieldName)), type (fieldType), flags (fieldFlags)
{
}

// Kinds other than the key, the end marker among them, keep an empty name, no type and no flags.
SqlField::SqlField (int fieldKind) : kind (fieldKind)
{
    if (fieldKind == sqlFieldKey)
    {
        name = keyName;
        type = sqlTypeInteger;
        flags = sqlFlagPrimaryKey;
    }
}

// Time columns are stored as INTEGER seconds; sqlTypeNone and unknown codes give no type name.
std::string SqlField::getTypeName() const
{
    switch (type)
    {
        case sqlTypeInteger:
        case sqlTypeInteger4:
        case sqlTypeTime: return "INTEGER";
        case sqlTypeText: return "TEXT";
        case sqlTypeReal: return "REAL";
        default: return {};
    }
}

// For the key field this gives "_ID INTEGER PRIMARY KEY".
std::string SqlField::getDefinition() const
{
    auto definition = name + " " + getTypeName();
    if (isPrimaryKey())
        definition += " PRIMARY KEY";
    if (isNotNull())
        definition += " NOT NULL";
    return trimmed (definition);
}

//==============================================================================
SqlFieldSet::SqlFieldSet (const std::vector<SqlField>& definitionList)
{
    for (const auto& field : definitionList)
    {
        // Entries after the first end marker are ignored.
        if (field.getKind() == sqlFieldEnd)
            break;

        fields.push_back (field);
        // The index is the field's position in this set, and SqlRecord uses it to find a value by
        // name.
        fields.back().index = (int) fields.size() - 1;
        // emplace keeps the earlier position for a repeated name, so findField returns the first
        // of two same-named fields.
        positionByName.emplace (field.getName(), fields.back().index);
    }
}

std::string SqlFieldSet::getDefinition() const
{
    std::vector<std::string> parts;
    for (const auto& field : fields)
        parts.push_back (field.getDefinition());
    return join (parts, ", ");
}

std::string SqlFieldSet::getColumnNames() const
{
    std::vector<std::string> parts;
    for (const auto& field : fields)
        parts.push_back (field.getName());
    return join (parts, ", ");
}

const SqlField* SqlFieldSet::findField (const std::string& fieldName) const
{
    const auto found = positionByName.find (fieldName);
    return found != positionByName.end() ? &fields[(size_t) found->second] : nullptr;
}

const SqlField* SqlFieldSet::getField (int position) const
{
    return position >= 0 && position < count() ? &fields[(size_t) position] : nullptr;
}

//==============================================================================
void SqlValue::setInteger (int64_t value)
{
    // Values are always held as text; an integer is stored in decimal.
    text = std::to_string ((long long) value);
    null = false;
}

void SqlValue::setDouble (double value)
{
    // Eight decimals in the C locale, so 0.1 is stored as "0.10000000" and digits beyond the
    // eighth decimal are lost.
    text = formatFixed8 (value);
    null = false;
}

void SqlValue::setString (const std::string& value)
{
    text = value;
    null = false;
}

// The only setter that changes the type; the other setters keep whatever type the value already
// had.
void SqlValue::setText (const char* value, int typeCode)
{
    null = value == nullptr;
    text = null ? std::string() : std::string (value);
    type = typeCode;
}

int64_t SqlValue::asInteger() const
{
    if (null)
        return 0;
    // Leading digits are read and the rest is ignored: "12abc" gives 12 and "abc" gives 0, with no
    // error reported.
    return (int64_t) std::strtoll (text.c_str(), nullptr, 10);
}

double SqlValue::asDouble() const
{
    if (null)
        return 0.0;
    bool consumedAll = false;
    // A partly numeric text is accepted, in the same way as in asInteger.
    return parseDouble (text, consumedAll);
}

std::string SqlValue::asString() const
{
    // Checked before null, so a null time value reads as the local time of second 0.
    if (type == sqlTypeTime)
        return formatSqlTime (asInteger());
    return null ? std::string() : text;
}

int SqlValue::bindTo (sqlite3_stmt* statement, int position, int columnType) const
{
    if (null)
        return sqlite3_bind_null (statement, position);

    // A text column binds the text of asString, so a time value bound here gets its formatted date
    // rather than its seconds.
    if (columnType == sqlTypeText)
    {
        const auto value = asString();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because the local string is destroyed on
        // return.
        return sqlite3_bind_text (statement, position, value.data(), (int) value.size(), SQLITE_TRANSIENT);
    }

    if (type == sqlTypeTime)
        return sqlite3_bind_int64 (statement, position, (sqlite3_int64) asInteger());

    const auto value = asString();
    int64_t integer = 0;
    // "42" binds as the integer 42.
    if (parseWholeInteger (value, integer))
        return sqlite3_bind_int64 (statement, position, (sqlite3_int64) integer);

    bool consumedAll = false;
    const double real = parseDouble (value, consumedAll);
    // "440.00000000" binds as the real 440; "4a" is only partly consumed and falls through to
    // text.
    if (consumedAll)
        return sqlite3_bind_double (statement, position, real);

    return sqlite3_bind_text (statement, position, value.data(), (int) value.size(), SQLITE_TRANSIENT);
}

// The text column type keeps a numeric-looking text such as "007" bound as text, so it is compared
// as text.
SqlParameter makeSqlTextParameter (const std::string& text)
{
    SqlParameter parameter;
    parameter.value.setString (text);
    parameter.columnType = sqlTypeText;
    return parameter;
}

//==============================================================================
SqlRecord::SqlRecord (const SqlFieldSet& fieldSet) : fields (&fieldSet), values ((size_t) fieldSet.count()) {}

// A negative count is clamped to 0. addRow sizes a row to the statement's column count, which may
// differ from the number of fields.
void SqlRecord::resize (int count)
{
    values.resize ((size_t) std::max (0, count));
}

SqlValue* SqlRecord::getValue (const std::string& name)
{
    // An unknown name gives null, so the named setters do nothing for it.
    const auto* field = fields->findField (name);
    return field != nullptr ? getValue (field->getIndex()) : nullptr;
}

const SqlValue* SqlRecord::getValue (const std::string& name) const
{
    return const_cast<SqlRecord*> (this)->getValue (name);
}

SqlValue* SqlRecord::getValue (int position)
{
    return position >= 0 && position < getNumValues() ? &values[(size_t) position] : nullptr;
}

const SqlValue* SqlRecord::getValue (int position) const
{
    return const_cast<SqlRecord*> (this)->getValue (position);
}

void SqlRecord::setString (const std::string& name, const std::string& value)
{
    if (auto* v = getValue (name))
        v->setString (value);
}

void SqlRecord::setDouble (const std::string& name, double value)
{
    if (auto* v = getValue (name))
        v->setDouble (value);
}

// The seconds are stored as integer text, and the value's type stays as it was.
void SqlRecord::setTime (const std::string& name, int64_t secondsSince1970)
{
    if (auto* v = getValue (name))
        v->setInteger (secondsSince1970);
}

void SqlRecord::setInteger (int position, int64_t value)
{
    if (auto* v = getValue (position))
        v->setInteger (value);
}

void SqlRecord::setDouble (int position, double value)
{
    if (auto* v = getValue (position))
        v->setDouble (value);
}

void SqlRecord::setString (int position, const std::string& value)
{
    if (auto* v = getValue (position))
        v->setString (value);
}

void SqlRecord::setText (int position, const char* value, int typeCode)
{
    if (auto* v = getValue (position))
        v->setText (value, typeCode);
}

const SqlValue* SqlRecord::getKeyIdValue() const
{
    // The key is found by field kind, not by the primary-key flag; a set without a key field gives
    // null.
    for (int i = 0; i < fields->count(); ++i)
        if (fields->getField (i)->getKind() == sqlFieldKey)
            return getValue (i);
    return nullptr;
}

std::string SqlRecord::getInsertSql (const std::string& table, SqlParameters& parameters) const
{
    parameters.clear();
    std::vector<std::string> placeholders;
    for (int i = 0; i < fields->count(); ++i)
    {
        const auto* value = getValue (i);
        // A position the row does not hold binds null, and each parameter takes its column type
        // from the field.
        parameters.push_back ({ value != nullptr ? *value : SqlValue(), fields->getField (i)->getType() });
        placeholders.push_back ("?");
    }

    // For fields _ID and name this gives "insert into samples (_ID, name) values (?, ?)".
    return "insert into " + table + " " + "(" + fields->getColumnNames() + ")" + " values " + "("
           + join (placeholders, ", ") + ")";
}

std::string SqlRecord::getUpdateSql (const std::string& table, SqlParameters& parameters) const
{
    parameters.clear();
    std::vector<std::string> assignments;
    for (int i = 0; i < fields->count(); ++i)
    {
        const auto* field = fields->getField (i);
        // The key is left out of the assignments and appended last, to match the where clause.
        if (field->getKind() == sqlFieldKey)
            continue;

        const auto* value = getValue (i);
        parameters.push_back ({ value != nullptr ? *value : SqlValue(), field->getType() });
        assignments.push_back (field->getName() + "=?");
    }

    // A null key matches no row; the update still succeeds.
    const auto* key = getKeyIdValue();
    // Bound as an integer column, so a key text of "12" binds as the number 12.
    parameters.push_back ({ key != nullptr ? *key : SqlValue(), sqlTypeInteger });

    return "update " + table + " set " + join (assignments, ", ") + " where " + keyName + " = ?";
}

//==============================================================================
namespace
{
    // The open connections by handle, so that record sets, which hold only the handle, can
    // report to theirs.
    std::mutex& openConnectionsLock()
    {
        // Function-local statics are created on first use, and that creation is thread-safe in
        // C++11.
        static std::mutex lock;
        return lock;
    }

    std::map<sqlite3*, SqlDatabase*>& openConnections()
    {
        static std::map<sqlite3*, SqlDatabase*> connections;
        return connections;
    }
}

SqlDatabase::~SqlDatabase()
{
    close();
}

bool SqlDatabase::open (const std::string& path)
{
    close();

    resultCode = sqlite3_open_v2 (path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (handle != nullptr)
    {
        const std::lock_guard<std::mutex> guard (openConnectionsLock());
        // Registered before the result is checked, so the handle of a failed open is in the map
        // too and close removes it.
        openConnections()[handle] = this;
    }

    if (resultCode != SQLITE_OK)
    {
        lastError = sqlite3_errmsg (handle);
        return false;
    }

    // Several plug-in instances and hosts share the file: a statement that meets another
    // connection's lock waits for it instead of failing at once.
    sqlite3_busy_handler (handle, waitWhileBusy, this);
    return true;
}

void SqlDatabase::setBusyTimeout (int milliseconds)
{
    // A negative time is clamped to 0. With 0 the deadline equals the first attempt's time, so a
    // busy statement fails at once.
    busyTimeoutMs = std::max (0, milliseconds);
}

void SqlDatabase::beginSharedWait (int milliseconds)
{
    sharedWait = true;
    // The deadline is fixed here and shared by every statement in the window.
    waitDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, milliseconds));
}

void SqlDatabase::endSharedWait()
{
    // The old deadline is left in place; the next busy statement sets its own deadline on its
    // first attempt.
    sharedWait = false;
}

int SqlDatabase::waitWhileBusy (void* context, int attempt)
{
    auto& database = *static_cast<SqlDatabase*> (context);
    const auto now = std::chrono::steady_clock::now();
    // attempt counts one statement's retries from 0, so the per-statement deadline is set on the
    // first call unless a shared wait is running.
    if (attempt == 0 && ! database.sharedWait)
        database.waitDeadline = now + std::chrono::milliseconds (database.busyTimeoutMs);

    // Returning 0 tells SQLite to stop retrying.
    if (now >= database.waitDeadline)
        return 0; // the statement fails with SQLITE_BUSY, and counts as refused when it is reported

    // Counted once per statement, not once per sleep.
    if (attempt == 0)
        ++database.busyWaits;

    // Short sleeps first, as SQLite's own time-out does: most locks are let go within a few
    // milliseconds.
    static constexpr int stepsMs[] = { 1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100 };
    // Attempt 3 sleeps 10 ms, and any attempt past the table's end reuses the last step of 100 ms.
    const auto step = std::chrono::milliseconds (stepsMs[std::min (attempt, (int) std::size (stepsMs) - 1)]);
    // The sleep is capped at the time left: with 30 ms to go and a 50 ms step, it sleeps 30 ms.
    std::this_thread::sleep_for (std::min<std::chrono::steady_clock::duration> (step, database.waitDeadline - now));
    return 1;
}

void SqlDatabase::noteStatement (sqlite3* connection, int code)
{
    // Holding the lock keeps close from removing the entry while the counters change.
    const std::lock_guard<std::mutex> guard (openConnectionsLock());
    const auto found = openConnections().find (connection);
    // Handles of closed or unregistered connections are ignored.
    if (found == openConnections().end())
        return;

    auto& database = *found->second;
    ++database.statements;
    // Masked to the low byte, the primary code, so extended result codes are counted under their
    // primary code.
    switch (code & 0xff)
    {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: ++database.busyRefusals; break;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_CANTOPEN: ++database.unreadableResults; break;
        default: break;
    }
}

void SqlDatabase::close()
{
    if (handle == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> guard (openConnectionsLock());
        openConnections().erase (handle);
    }
    sqlite3_close (handle);
    handle = nullptr;
    lastError.clear();
    // After close, isOk is false until a successful open.
    resultCode = 1;
}

//==============================================================================
SqlRecordSet::SqlRecordSet (sqlite3* connection, const SqlFieldSet& fieldSet) : handle (connection), fields (fieldSet)
{
}

bool SqlRecordSet::query (const std::string& sql, const SqlParameters& parameters)
{
    // Earlier rows are cleared first, so a failed statement leaves no rows behind.
    close();

    if (handle == nullptr)
    {
        // Returns before noteStatement, so this case is never counted.
        resultCode = SQLITE_MISUSE;
        return false;
    }

    sqlite3_stmt* statement = nullptr;
    // The length includes the terminator, and only the first statement in the text is prepared;
    // any remainder is ignored. Empty SQL prepares to a null statement, runs nothing and succeeds.
    resultCode = sqlite3_prepare_v2 (handle, sql.c_str(), (int) sql.size() + 1, &statement, nullptr);

    // Parameters bind to positions 1, 2, …, and binding stops at the first failure.
    for (size_t i = 0; resultCode == SQLITE_OK && statement != nullptr && i < parameters.size(); ++i)
        resultCode = parameters[i].value.bindTo (statement, (int) i + 1, parameters[i].columnType);

    while (resultCode == SQLITE_OK && statement != nullptr)
    {
        const int step = sqlite3_step (statement);
        if (step == SQLITE_ROW)
            addRow (statement);
        else
            resultCode = step == SQLITE_DONE ? SQLITE_OK : step;

        if (step != SQLITE_ROW)
            break;
    }

    if (resultCode != SQLITE_OK)
        lastError = sqlite3_errmsg (handle);

    // sqlite3_finalize on a null statement does nothing.
    sqlite3_finalize (statement);
    // Every statement that reached the connection is counted, whether it failed or not.
    SqlDatabase::noteStatement (handle, resultCode);
    return resultCode == SQLITE_OK;
}

void SqlRecordSet::addRow (sqlite3_stmt* statement)
{
    const int columns = sqlite3_column_count (statement);
    SqlRecord row (fields);
    row.resize (columns);

    // Columns are matched to fields by position only; columns beyond the set stay null.
    for (int i = 0; i < columns && i < fields.count(); ++i)
    {
        // A NULL column becomes a null value; any other column comes as SQLite's text, so the
        // integer 5 arrives as "5".
        const auto* text = sqlite3_column_type (statement, i) == SQLITE_NULL
                               ? nullptr
                               : reinterpret_cast<const char*> (sqlite3_column_text (statement, i));
        // The type comes from the field, so a value from a time column reads back as a date
        // through asString.
        row.setText (i, text, fields.getField (i)->getType());
    }

    rows.push_back (std::move (row));
}

void SqlRecordSet::close()
{
    lastError.clear();
    rows.clear();
    // 1 marks "no successful statement yet", so getFirstValue gives null.
    resultCode = 1;
}

SqlRecord* SqlRecordSet::getRow (int position)
{
    return position >= 0 && position < getRowCount() ? &rows[(size_t) position] : nullptr;
}

const SqlValue* SqlRecordSet::getFirstValue() const
{
    if (resultCode != SQLITE_OK || rows.empty())
        return nullptr;
    return rows.front().getValue (0);
}

//==============================================================================
SqlTable::SqlTable (sqlite3* connection, std::string tableName, const SqlFieldSet& fields)
    : handle (connection), name (std::move (tableName)), recordSet (connection, fields)
{
}

std::string SqlTable::getCreateSql() const
{
    // For example "CREATE TABLE samples (_ID INTEGER PRIMARY KEY, name TEXT)".
    return "CREATE TABLE " + name + " (" + getFields().getDefinition() + ")";
}

bool SqlTable::exists()
{
    // A separate record set, so that the table's own rows stay as they were.
    SqlRecordSet check (handle, getFields());
    // The table name is bound as a text parameter, and count(*) arrives in column 0.
    if (! check.query ("select count(*) from sqlite_master where type = 'table' and name = ?",
                       { makeSqlTextParameter (name) }))
        return false;

    const auto* count = check.getFirstValue();
    return count != nullptr && ! count->isNull() && count->asInteger() > 0;
}

bool SqlTable::create()
{
    // An existing table is accepted as it is; its columns are not compared with the set.
    if (exists())
        return true;
    // Runs on the table's own record set, which replaces the rows of the last read.
    return recordSet.query (getCreateSql());
}

bool SqlTable::queryAll()
{
    return recordSet.query ("select * from " + name);
}

SqlRecord* SqlTable::findFirst (const std::string& column, const std::string& value)
{
    // The column name is program text; only the value is bound. The returned row stays valid until
    // this table's next read.
    if (! recordSet.query ("select * from " + name + " where " + column + " = ?", { makeSqlTextParameter (value) }))
        return nullptr;
    return recordSet.getRow (0);
}

bool SqlTable::deleteWhere (const std::string& condition, const SqlParameters& parameters)
{
    auto sql = "delete from " + name;
    // No condition means no where clause, so every row is deleted.
    if (! condition.empty())
        sql += " where " + condition;
    return runSeparately (sql, parameters);
}

bool SqlTable::addRecord (const SqlRecord* record)
{
    if (record == nullptr)
        return false;

    SqlParameters parameters;
    const auto sql = record->getInsertSql (name, parameters);
    return runSeparately (sql, parameters);
}

bool SqlTable::updateRecord (const SqlRecord* record)
{
    if (record == nullptr)
        return false;

    SqlParameters parameters;
    const auto sql = record->getUpdateSql (name, parameters);
    return runSeparately (sql, parameters);
}

bool SqlTable::query (const std::string& sql, const SqlParameters& parameters)
{
    return recordSet.query (sql, parameters);
}

bool SqlTable::runSeparately (const std::string& sql, const SqlParameters& parameters)
{
    // A fresh record set for each write, so the table's rows from its last read stay as they were.
    SqlRecordSet statement (handle, getFields());
    return statement.query (sql, parameters);
}

//==============================================================================
std::string formatSqlTime (int64_t secondsSince1970)
{
    const auto time = (std::time_t) secondsSince1970;
    std::tm local {};
#if defined(_WIN32)
    if (localtime_s (&local, &time) != 0)
        return {};
#else
    if (localtime_r (&time, &local) == nullptr)
        return {};
#endif

    char buffer[128];
    // %a is the weekday abbreviation in the program's current C locale; strftime returns 0 when
    // the text does not fit, which gives an empty result.
    const auto length = std::strftime (buffer, sizeof (buffer), "%d-%m-%Y %H:%M, %a", &local);
    return std::string (buffer, length);
}

int64_t currentSqlTime()
{
    // std::time gives -1 when the clock is not available, and that value is passed through
    // unchanged.
    return (int64_t) std::time (nullptr);
}

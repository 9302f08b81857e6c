// The sample record and the SQL record layer, on in-memory databases.
#include "content/KST_SampleRecord.h"
#include "content/KST_SqlRecord.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <locale>
#include <regex>

namespace
{
    // A two-column set: the key column and a required name.
    SqlFieldSet tagsFields()
    {
        return SqlFieldSet (
            { SqlField (sqlFieldKey), SqlField ("name", sqlTypeText, sqlFlagNotNull), SqlField (sqlFieldEnd) });
    }

    // A table with one column of every kind the store uses.
    SqlFieldSet mixedFields()
    {
        // The key is column 0, so label, pitch, count and stamp sit at positions 1 to 4.
        return SqlFieldSet ({ SqlField (sqlFieldKey), SqlField ("label", sqlTypeText, 0),
                              SqlField ("pitch", sqlTypeReal, 0), SqlField ("count", sqlTypeInteger, 0),
                              SqlField ("stamp", sqlTypeTime, 0), SqlField (sqlFieldEnd) });
    }

    struct MemoryDatabase
    {
        // Each fixture opens its own in-memory SQLite database, so tests share no data.
        MemoryDatabase() { EXPECT_TRUE (db.open (":memory:")); }

        // The first column of the first row of a statement run directly, or "<none>".
        std::string scalar (const std::string& sql)
        {
            SqlRecordSet rs (db.getHandle(), SqlFieldSet ({ SqlField ("v", sqlTypeText, 0) }));
            if (! rs.query (sql) || rs.getFirstValue() == nullptr)
                return "<none>";
            return rs.getFirstValue()->isNull() ? "<null>" : rs.getFirstValue()->asString();
        }

        SqlDatabase db;
    };
}

TEST (SampleDbRecord, DefaultsAndValueCopies)
{
    const SampleRecord record;
    EXPECT_EQ (record.name, "not-set");
    EXPECT_EQ (record.primaryTag, "Imported");
    EXPECT_EQ (record.source, "user");
    EXPECT_EQ (record.detectedPitch, 0.0);
    EXPECT_EQ (record.id, 0);
    EXPECT_EQ (record.itemId, 0);
    for (const auto* text :
         { &record.local_path, &record.hash, &record.uuid, &record.midiNote, &record.tags, &record.type })
        EXPECT_TRUE (text->isEmpty());

    SampleRecord original;
    original.itemId = 3;
    original.name = "Kick";
    // Records copy by value: changing the copy's itemId and appending to its name leave the
    // original as it was.
    auto copy = original;
    copy.itemId = 7;
    copy.name << " 2";
    EXPECT_EQ (original.itemId, 3);
    EXPECT_EQ (original.name, "Kick");
    EXPECT_EQ (copy.name, "Kick 2");
}

TEST (SampleDbSql, FieldDefinitions)
{
    struct Case
    {
        SqlField field;
        const char* definition;
    };
    // The key field gives the "_ID INTEGER PRIMARY KEY" column; both integer kinds and the time
    // type map to INTEGER, sqlTypeNone adds no type, and the flags add PRIMARY KEY before NOT
    // NULL.
    const Case cases[] = {
        { SqlField (sqlFieldKey), "_ID INTEGER PRIMARY KEY" },
        { SqlField ("n", sqlTypeInteger, sqlFlagNotNull | sqlFlagPrimaryKey), "n INTEGER PRIMARY KEY NOT NULL" },
        { SqlField ("name", sqlTypeText, sqlFlagNotNull), "name TEXT NOT NULL" },
        { SqlField ("pitch", sqlTypeReal, 0), "pitch REAL" },
        { SqlField ("other", sqlTypeInteger4, 0), "other INTEGER" },
        { SqlField ("lastUsed", sqlTypeTime, sqlFlagNotNull), "lastUsed INTEGER NOT NULL" },
        { SqlField ("plain", sqlTypeNone, 0), "plain" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.field.getDefinition(), c.definition);

    // The end marker has no name, index -1 and no type.
    const SqlField end (sqlFieldEnd);
    EXPECT_EQ (end.getName(), "");
    EXPECT_EQ (end.getIndex(), -1);
    EXPECT_EQ (end.getType(), sqlTypeNone);
}

TEST (SampleDbSql, FieldSetStopsAtTheEndMarkerAndIndexesByPosition)
{
    // Fields after the end marker are dropped, so the count is two and "after" is never found.
    const SqlFieldSet set ({ SqlField (sqlFieldKey), SqlField ("a", sqlTypeText, 0), SqlField (sqlFieldEnd),
                             SqlField ("after", sqlTypeText, 0) });
    ASSERT_EQ (set.count(), 2);
    EXPECT_EQ (set.getColumnNames(), "_ID, a");
    EXPECT_EQ (set.getDefinition(), "_ID INTEGER PRIMARY KEY, a TEXT");
    // Lookup by name is case-sensitive, and positions outside 0 to count - 1 give null.
    EXPECT_EQ (set.findField ("a")->getIndex(), 1);
    EXPECT_EQ (set.findField ("after"), nullptr);
    EXPECT_EQ (set.findField ("A"), nullptr);
    EXPECT_EQ (set.getField (-1), nullptr);
    EXPECT_EQ (set.getField (2), nullptr);

    // A copy answers from its own fields.
    std::unique_ptr<SqlFieldSet> original (new SqlFieldSet (set));
    const SqlFieldSet copy (*original);
    original.reset();
    EXPECT_EQ (copy.findField ("a")->getName(), "a");
}

TEST (SampleDbSql, ValueTexts)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Doubles render with eight decimals, and reading them back gives the same double.
    for (const auto& c :
         { Case { 16.35, "16.35000000" }, Case { -1.0, "-1.00000000" }, Case { 440.0, "440.00000000" } })
    {
        SqlValue v;
        v.setDouble (c.value);
        EXPECT_EQ (v.asString(), c.text);
        EXPECT_DOUBLE_EQ (v.asDouble(), c.value);
    }

    // A fresh value is null and reads as 0, 0.0 and empty text.
    SqlValue fresh;
    EXPECT_TRUE (fresh.isNull());
    EXPECT_EQ (fresh.asInteger(), 0);
    EXPECT_EQ (fresh.asDouble(), 0.0);
    EXPECT_EQ (fresh.asString(), "");

    SqlValue integer;
    integer.setInteger (-9000000000LL);
    EXPECT_EQ (integer.asString(), "-9000000000");

    // Text reads as an integer from its leading digits, so "12abc" gives 12 and "abc" gives 0;
    // text is not null whatever it holds.
    SqlValue partial;
    partial.setString ("12abc");
    EXPECT_EQ (partial.asInteger(), 12);
    partial.setString ("abc");
    EXPECT_EQ (partial.asInteger(), 0);
    EXPECT_EQ (partial.asDouble(), 0.0);
    EXPECT_FALSE (partial.isNull());

    // A null text pointer gives a null value that still keeps the declared type.
    SqlValue nullText;
    nullText.setText (nullptr, sqlTypeText);
    EXPECT_TRUE (nullText.isNull());
    EXPECT_EQ (nullText.getType(), sqlTypeText);
}

TEST (SampleDbSql, NumbersIgnoreTheProcessLocale)
{
    // A locale whose decimal separator is a comma, as a host may install.
    struct Comma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    // std::locale::global returns the locale it replaces, which is put back before the checks so
    // the comma locale doesn't reach later tests.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new Comma));

    SqlValue v;
    v.setDouble (440.5);
    const auto text = v.asString();
    const auto read = v.asDouble();
    std::locale::global (previous);

    // Both writing and reading keep the dot, so stored numbers don't depend on the host's locale.
    EXPECT_EQ (text, "440.50000000");
    EXPECT_EQ (read, 440.5);
}

TEST (SampleDbSql, TimeValuesReadAsLocalTimeText)
{
    SqlValue stamp;
    // A time value holds seconds as text. It reads as the same integer but renders through
    // formatSqlTime as two-digit, two-digit and four-digit date fields, hours and minutes, and a
    // trailing word.
    stamp.setText ("1657031400", sqlTypeTime);
    EXPECT_EQ (stamp.asInteger(), 1657031400);
    EXPECT_EQ (stamp.asString(), formatSqlTime (1657031400));
    EXPECT_TRUE (std::regex_match (stamp.asString(), std::regex (R"(\d\d-\d\d-\d{4} \d\d:\d\d, \S+)")));
    // The current time is checked only against a fixed lower bound.
    EXPECT_GT (currentSqlTime(), 1600000000);
}

TEST (SampleDbSql, StatementTextsUsePlaceholders)
{
    const auto tags = tagsFields();
    SqlRecord bass (tags);
    bass.setString ("name", "Bass");

    // Each column becomes a ? placeholder with a parameter in column order, the unset key included
    // as null, so values never enter the SQL text.
    SqlParameters parameters;
    EXPECT_EQ (bass.getInsertSql ("tags", parameters), "insert into tags (_ID, name) values (?, ?)");
    ASSERT_EQ (parameters.size(), 2u);
    EXPECT_TRUE (parameters[0].value.isNull());
    EXPECT_EQ (parameters[1].value.asString(), "Bass");
    EXPECT_EQ (parameters[1].columnType, sqlTypeText);

    const auto mixed = mixedFields();
    SqlRecord row (mixed);
    row.setInteger (0, 4);
    // An update sets every non-key column and binds the key last for the where clause. The
    // parameter list is refilled rather than appended to, since it holds five entries here after
    // holding two.
    EXPECT_EQ (row.getUpdateSql ("t", parameters), "update t set label=?, pitch=?, count=?, stamp=? where _ID = ?");
    ASSERT_EQ (parameters.size(), 5u);
    EXPECT_TRUE (parameters[0].value.isNull()); // never set, so written as null
    EXPECT_EQ (parameters[4].value.asInteger(), 4);

    // A table with a null handle can still produce its create statement.
    SqlTable table (nullptr, "tags", tags);
    EXPECT_EQ (table.getCreateSql(), "CREATE TABLE tags (_ID INTEGER PRIMARY KEY, name TEXT NOT NULL)");
}

TEST (SampleDbSql, RecordAccessByNameAndPosition)
{
    const auto mixed = mixedFields();
    SqlRecord row (mixed);
    // The record holds one value per field in the set, five here.
    EXPECT_EQ (row.getNumValues(), 5);
    row.setString ("missing", "x"); // ignored
    row.setString (9, "x"); // ignored
    EXPECT_EQ (row.getValue ("missing"), nullptr);
    // Position 5 is past the last value.
    EXPECT_EQ (row.getValue (5), nullptr);

    row.setDouble ("pitch", 2.5);
    row.setTime ("stamp", 1000);
    EXPECT_EQ (row.getValue (2)->asString(), "2.50000000");
    EXPECT_EQ (row.getValue ("stamp")->asInteger(), 1000);
    // The key value is the one at position 0.
    EXPECT_EQ (row.getKeyIdValue(), row.getValue (0));

    // resize drops trailing values, so pitch at position 2 is gone after shrinking to two; growing
    // to six adds null values with no type.
    row.resize (2);
    EXPECT_EQ (row.getValue ("pitch"), nullptr);
    row.resize (6);
    EXPECT_TRUE (row.getValue (5)->isNull());
    EXPECT_EQ (row.getValue (5)->getType(), sqlTypeNone);

    const SqlFieldSet keyless ({ SqlField ("a", sqlTypeText, 0) });
    // A set without a key field gives a record with no key value.
    EXPECT_EQ (SqlRecord (keyless).getKeyIdValue(), nullptr);
}

TEST (SampleDbSql, TableRoundTrip)
{
    MemoryDatabase m;
    SqlTable table (m.db.getHandle(), "t", mixedFields());
    // exists asks the database, so it is false before create and true after.
    EXPECT_FALSE (table.exists());
    ASSERT_TRUE (table.create());
    EXPECT_TRUE (table.exists());

    // A second create runs no statement: the table's record set keeps its initial state.
    SqlTable again (m.db.getHandle(), "t", mixedFields());
    EXPECT_TRUE (again.create());
    // The result code 1, SQLite's generic error value, is the record set's starting state here,
    // even though create returned true.
    EXPECT_EQ (again.getRecordSet().getResultCode(), 1);

    SqlRecord row (table.getFields());
    row.setString ("label", "it's");
    row.setDouble ("pitch", 440.0);
    // count is given as the text "12" but typeof reports integer, so values are bound by the
    // column's type.
    row.setString ("count", "12");
    row.setTime ("stamp", 1657031400);
    ASSERT_TRUE (table.addRecord (&row));
    // The same record inserts twice because its key is null, and SQLite gives each row the next
    // _ID, 1 and then 2.
    ASSERT_TRUE (table.addRecord (&row));
    EXPECT_FALSE (table.addRecord (nullptr));

    // Numbers in non-text columns are stored as numbers, as literals in the statement would be.
    EXPECT_EQ (
        m.scalar (
            "select typeof(pitch) || ' ' || typeof(count) || ' ' || typeof(stamp) || ' ' || typeof(label) from t"),
        "real integer integer text");
    // SQLite renders the stored real 440 as "440.0".
    EXPECT_EQ (m.scalar ("select pitch from t"), "440.0");

    ASSERT_TRUE (table.queryAll());
    ASSERT_EQ (table.getRowCount(), 2);
    const auto& first = *table.getRow (0);
    EXPECT_EQ (first.getValue ("_ID")->asInteger(), 1);
    EXPECT_EQ (first.getValue ("label")->asString(), "it's");
    EXPECT_EQ (first.getValue ("label")->getType(), sqlTypeText);
    EXPECT_EQ (first.getValue ("pitch")->asDouble(), 440.0);
    // stamp reads back as formatted time text, not raw seconds, because its field has the time
    // type.
    EXPECT_EQ (first.getValue ("stamp")->asString(), formatSqlTime (1657031400));
    EXPECT_EQ (table.getRow (2), nullptr);

    // findFirst compares the exact text, apostrophe included, and returns the first matching row.
    auto* found = table.findFirst ("label", "it's");
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->getValue ("_ID")->asInteger(), 1);
    EXPECT_EQ (table.findFirst ("label", "its"), nullptr);

    SqlRecord change (table.getFields());
    change.setInteger (0, 2);
    change.setString ("label", "two");
    // The update writes every non-key column, so pitch, never set in change, becomes NULL in row
    // 2.
    ASSERT_TRUE (table.updateRecord (&change));
    EXPECT_EQ (m.scalar ("select label || '|' || ifnull(pitch, 'NULL') from t where _ID = 2"), "two|NULL");

    // A record whose key is null changes no row and still succeeds.
    SqlRecord keyless (table.getFields());
    keyless.setString ("label", "nobody");
    EXPECT_TRUE (table.updateRecord (&keyless));
    EXPECT_EQ (m.scalar ("select count(*) from t where label = 'nobody'"), "0");

    // deleteWhere takes a where clause with ? placeholders plus bound parameters; an empty clause
    // deletes every row.
    EXPECT_TRUE (table.deleteWhere ("label = ?", { makeSqlTextParameter ("two") }));
    EXPECT_EQ (m.scalar ("select count(*) from t"), "1");
    EXPECT_TRUE (table.deleteWhere (""));
    EXPECT_EQ (m.scalar ("select count(*) from t"), "0");
}

TEST (SampleDbSql, ResultColumnsAreMatchedByPosition)
{
    MemoryDatabase m;
    SqlTable table (m.db.getHandle(), "tags", tagsFields());
    ASSERT_TRUE (table.create());

    // NULL cells and columns beyond the set.
    ASSERT_TRUE (table.query ("select null, null, 'extra'"));
    const auto& wide = *table.getRow (0);
    ASSERT_EQ (wide.getNumValues(), 3);
    EXPECT_TRUE (wide.getValue ("name")->isNull());
    EXPECT_EQ (wide.getValue ("name")->getType(), sqlTypeText);
    EXPECT_EQ (wide.getValue ("name")->asInteger(), 0);
    EXPECT_EQ (wide.getValue ("name")->asDouble(), 0.0);
    EXPECT_EQ (wide.getValue ("name")->asString(), "");
    EXPECT_TRUE (wide.getValue (2)->isNull());
    EXPECT_EQ (wide.getValue (2)->getType(), sqlTypeNone);

    // A row with fewer columns than the set has fewer values; the missing ones read as absent.
    ASSERT_TRUE (table.query ("select 7"));
    const auto& narrow = *table.getRow (0);
    EXPECT_EQ (narrow.getNumValues(), 1);
    EXPECT_EQ (narrow.getValue ("name"), nullptr);
}

TEST (SampleDbSql, OutsideTextNeverBecomesSql)
{
    MemoryDatabase m;
    SqlTable table (m.db.getHandle(), "tags", tagsFields());
    ASSERT_TRUE (table.create());

    // Quotes, statement separators, comment marks, placeholders and non-ASCII text all go in as
    // bound text.
    const char* hostile[] = {
        "it's", "x'); DROP TABLE tags; --", "' OR '1'='1", "; DELETE FROM tags;", "\"quoted\" \\ %s ?", "Bäss 低音"
    };
    for (const auto* text : hostile)
    {
        SqlRecord row (table.getFields());
        row.setString ("name", text);
        ASSERT_TRUE (table.addRecord (&row)) << text;
    }

    ASSERT_TRUE (table.queryAll());
    ASSERT_EQ (table.getRowCount(), (int) std::size (hostile));
    for (int i = 0; i < table.getRowCount(); ++i)
        EXPECT_EQ (table.getRow (i)->getValue ("name")->asString(), hostile[i]);

    // findFirst binds its value, so text shaped like a condition matches only a row holding that
    // exact text.
    EXPECT_EQ (table.findFirst ("name", "nothing' OR '1'='1"), nullptr);
    ASSERT_NE (table.findFirst ("name", "' OR '1'='1"), nullptr);
    // The clause binds the text, which no row holds, so all six rows remain.
    EXPECT_TRUE (table.deleteWhere ("name = ?", { makeSqlTextParameter ("x' OR 1=1 --") }));
    EXPECT_EQ (m.scalar ("select count(*) from tags"), std::to_string (std::size (hostile)));
}

TEST (SampleDbSql, FailuresComeBackAsResults)
{
    SqlDatabase unopened;
    // An unopened database reports 1, SQLite's generic error code, rather than 0.
    EXPECT_EQ (unopened.getResultCode(), 1);

    SqlDatabase db;
    // Opening in a folder that doesn't exist fails, leaving a non-zero code and an error text.
    EXPECT_FALSE (db.open ("/nonexistent-folder-for-sql-tests/x/y.db"));
    EXPECT_NE (db.getResultCode(), 0);
    EXPECT_FALSE (db.getLastError().empty());

    // A table on the failed database's handle returns false or null from each call tried here.
    SqlTable onFailed (db.getHandle(), "tags", tagsFields());
    EXPECT_FALSE (onFailed.exists());
    EXPECT_FALSE (onFailed.create());
    EXPECT_FALSE (onFailed.queryAll());
    EXPECT_EQ (onFailed.findFirst ("name", "x"), nullptr);

    // Closing clears the handle, returns the code to 1 and empties the error text.
    db.close();
    EXPECT_EQ (db.getHandle(), nullptr);
    EXPECT_EQ (db.getResultCode(), 1);
    EXPECT_TRUE (db.getLastError().empty());

    // A record set without a handle fails its queries and has no first value.
    SqlRecordSet closed (nullptr, tagsFields());
    EXPECT_FALSE (closed.query ("select 1"));
    EXPECT_EQ (closed.getFirstValue(), nullptr);

    MemoryDatabase m;
    SqlRecordSet bad (m.db.getHandle(), tagsFields());
    // A bad statement leaves SQLite's message naming the missing table, and close resets the code
    // and message.
    EXPECT_FALSE (bad.query ("select * from no_such_table"));
    EXPECT_NE (bad.getResultCode(), 0);
    EXPECT_NE (bad.getLastError().find ("no_such_table"), std::string::npos);
    bad.close();
    EXPECT_EQ (bad.getResultCode(), 1);
    EXPECT_TRUE (bad.getLastError().empty());

    // A NOT NULL column without a value refuses the insert.
    SqlTable table (m.db.getHandle(), "tags", tagsFields());
    ASSERT_TRUE (table.create());
    SqlRecord empty (table.getFields());
    // name is NOT NULL and the record has no value for it, so SQLite refuses the row and addRecord
    // returns false.
    EXPECT_FALSE (table.addRecord (&empty));
}

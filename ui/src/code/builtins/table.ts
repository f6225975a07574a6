// One line per overload: NAME[(arguments)] RETURN type | description.
// Arguments in square brackets may be left out.
export const BUILTIN_TABLE = `
ABS(x numeric) RETURN numeric | Absolute value
CBRT(x double precision) RETURN double precision | Cube root
CEIL(x numeric) RETURN numeric | Nearest integer greater than or equal to x
CEILING(x numeric) RETURN numeric | Nearest integer greater than or equal to x
DEGREES(x double precision) RETURN double precision | Radians converted to degrees
DIV(y numeric, x numeric) RETURN numeric | Integer quotient of y/x, truncated towards zero
EXP(x numeric) RETURN numeric | Exponential (e raised to the power x)
FACTORIAL(n bigint) RETURN numeric | Factorial
FLOOR(x numeric) RETURN numeric | Nearest integer less than or equal to x
GCD(a numeric, b numeric) RETURN numeric | Greatest common divisor
LCM(a numeric, b numeric) RETURN numeric | Least common multiple
LN(x numeric) RETURN numeric | Natural logarithm
LOG(x numeric) RETURN numeric | Base 10 logarithm
LOG(b numeric, x numeric) RETURN numeric | Logarithm of x to base b
LOG10(x numeric) RETURN numeric | Base 10 logarithm
MOD(y numeric, x numeric) RETURN numeric | Remainder of y/x
PI() RETURN double precision | Approximate value of π
POWER(a numeric, b numeric) RETURN numeric | a raised to the power b
RADIANS(x double precision) RETURN double precision | Degrees converted to radians
RANDOM() RETURN double precision | Random value in the range 0.0 <= x < 1.0
RANDOM(min integer, max integer) RETURN integer | Random integer in the range min <= x <= max
ROUND(x numeric) RETURN numeric | Rounds to the nearest integer
ROUND(v numeric, s integer) RETURN numeric | Rounds to s decimal places
SCALE(x numeric) RETURN integer | Number of decimal digits in the fractional part
SETSEED(seed double precision) RETURN void | Seed for later random() calls
SIGN(x numeric) RETURN numeric | Sign of the argument (-1, 0 or +1)
SQRT(x numeric) RETURN numeric | Square root
TRIM_SCALE(x numeric) RETURN numeric | Value with trailing fractional zeroes removed
TRUNC(x numeric) RETURN numeric | Truncates to an integer (towards zero)
TRUNC(v numeric, s integer) RETURN numeric | Truncates to s decimal places
WIDTH_BUCKET(operand numeric, low numeric, high numeric, count integer) RETURN integer | Bucket number of operand in count equal-width buckets
ACOS(x double precision) RETURN double precision | Inverse cosine, in radians
ASIN(x double precision) RETURN double precision | Inverse sine, in radians
ATAN(x double precision) RETURN double precision | Inverse tangent, in radians
ATAN2(y double precision, x double precision) RETURN double precision | Inverse tangent of y/x, in radians
COS(x double precision) RETURN double precision | Cosine, argument in radians
COT(x double precision) RETURN double precision | Cotangent, argument in radians
SIN(x double precision) RETURN double precision | Sine, argument in radians
TAN(x double precision) RETURN double precision | Tangent, argument in radians
ASCII(string text) RETURN integer | Numeric code of the first character
BIT_LENGTH(string text) RETURN integer | Number of bits in the string
BTRIM(string text, [characters text]) RETURN text | Removes the characters (blanks by default) from both ends
CHAR_LENGTH(string text) RETURN integer | Number of characters in the string
CHARACTER_LENGTH(string text) RETURN integer | Number of characters in the string
CHR(code integer) RETURN text | Character with the given code
CONCAT(val1 "any", [val2 "any"]) RETURN text | Text of all arguments concatenated, NULLs ignored
CONCAT_WS(sep text, val1 "any", [val2 "any"]) RETURN text | Arguments concatenated with the separator, NULLs ignored
FORMAT(formatstr text, [formatarg "any"]) RETURN text | Formats arguments by a format string (%s, %I, %L)
INITCAP(string text) RETURN text | First letter of each word upper case, the rest lower case
LEFT(string text, n integer) RETURN text | First n characters
LENGTH(string text) RETURN integer | Number of characters in the string
LOWER(string text) RETURN text | Converts to lower case
LPAD(string text, length integer, [fill text]) RETURN text | Pads on the left to the length
LTRIM(string text, [characters text]) RETURN text | Removes the characters (blanks by default) from the start
MD5(string text) RETURN text | MD5 hash, in hexadecimal
NORMALIZE(string text, [form text]) RETURN text | Unicode normalization (NFC, NFD, NFKC, NFKD)
OCTET_LENGTH(string text) RETURN integer | Number of bytes in the string
OVERLAY(string text PLACING newsubstring text FROM start integer, [FOR count integer]) RETURN text | Replaces the substring starting at start
POSITION(substring text IN string text) RETURN integer | Position of the first occurrence of substring
QUOTE_IDENT(string text) RETURN text | The string quoted as an identifier where needed
QUOTE_LITERAL(string text) RETURN text | The string quoted as a string literal
QUOTE_NULLABLE(string text) RETURN text | The string quoted as a literal, or NULL unquoted
REGEXP_COUNT(string text, pattern text, [start integer], [flags text]) RETURN integer | Number of matches of the pattern
REGEXP_INSTR(string text, pattern text, [start integer], [n integer], [endoption integer], [flags text], [subexpr integer]) RETURN integer | Position of the n-th match
REGEXP_LIKE(string text, pattern text, [flags text]) RETURN boolean | Whether the pattern matches
REGEXP_MATCH(string text, pattern text, [flags text]) RETURN text[] | Captured substrings of the first match
REGEXP_MATCHES(string text, pattern text, [flags text]) RETURN setof text[] | Captured substrings of each match (flag g for all)
REGEXP_REPLACE(string text, pattern text, replacement text, [flags text]) RETURN text | Replaces matches of the pattern
REGEXP_SPLIT_TO_ARRAY(string text, pattern text, [flags text]) RETURN text[] | Splits the string at matches of the pattern
REGEXP_SPLIT_TO_TABLE(string text, pattern text, [flags text]) RETURN setof text | Splits the string at matches, one row per piece
REGEXP_SUBSTR(string text, pattern text, [start integer], [n integer], [flags text], [subexpr integer]) RETURN text | Substring of the n-th match
REPEAT(string text, number integer) RETURN text | The string repeated number times
REPLACE(string text, from text, to text) RETURN text | Replaces every occurrence of from by to
REVERSE(string text) RETURN text | Characters in reverse order
RIGHT(string text, n integer) RETURN text | Last n characters
RPAD(string text, length integer, [fill text]) RETURN text | Pads on the right to the length
RTRIM(string text, [characters text]) RETURN text | Removes the characters (blanks by default) from the end
SPLIT_PART(string text, delimiter text, n integer) RETURN text | The n-th field after splitting at the delimiter
STARTS_WITH(string text, prefix text) RETURN boolean | Whether the string starts with the prefix
STRING_TO_ARRAY(string text, delimiter text, [null_string text]) RETURN text[] | Splits the string at the delimiter into an array
STRING_TO_TABLE(string text, delimiter text, [null_string text]) RETURN setof text | Splits the string at the delimiter, one row per piece
STRPOS(string text, substring text) RETURN integer | Position of the first occurrence of substring
SUBSTR(string text, start integer, [count integer]) RETURN text | Substring from start, count characters
SUBSTRING(string text FROM start integer, [FOR count integer]) RETURN text | Substring from start, count characters (or matching a pattern)
TO_ASCII(string text, [encoding name]) RETURN text | Converts to ASCII from another encoding
TO_HEX(number bigint) RETURN text | Number in hexadecimal
TRANSLATE(string text, from text, to text) RETURN text | Replaces each character of from by the matching one of to
TRIM(characters text FROM string text) RETURN text | Removes the characters (blanks by default) from the ends (LEADING, TRAILING or BOTH)
UNISTR(string text) RETURN text | Evaluates Unicode escapes in the string
UPPER(string text) RETURN text | Converts to upper case
ENCODE(bytes bytea, format text) RETURN text | Binary data as text (base64, escape, hex)
DECODE(string text, format text) RETURN bytea | Binary data from its text form (base64, escape, hex)
CONVERT_FROM(bytes bytea, src_encoding name) RETURN text | Bytes in the encoding converted to text
CONVERT_TO(string text, dest_encoding name) RETURN bytea | Text converted to bytes in the encoding
GET_BYTE(bytes bytea, n integer) RETURN integer | The n-th byte
SHA224(bytes bytea) RETURN bytea | SHA-224 hash
SHA256(bytes bytea) RETURN bytea | SHA-256 hash
SHA384(bytes bytea) RETURN bytea | SHA-384 hash
SHA512(bytes bytea) RETURN bytea | SHA-512 hash
TO_CHAR(value timestamp, format text) RETURN text | Date or time formatted by a pattern
TO_CHAR(value numeric, format text) RETURN text | Number formatted by a pattern
TO_DATE(string text, format text) RETURN date | Date read by a pattern
TO_NUMBER(string text, format text) RETURN numeric | Number read by a pattern
TO_TIMESTAMP(string text, format text) RETURN timestamp with time zone | Time stamp read by a pattern
TO_TIMESTAMP(epoch double precision) RETURN timestamp with time zone | Time stamp from Unix epoch seconds
AGE(a timestamp, [b timestamp]) RETURN interval | Difference of the time stamps (b default: the current date)
CLOCK_TIMESTAMP() RETURN timestamp with time zone | Current date and time (changes during the statement)
CURRENT_DATE RETURN date | Current date (start of the transaction)
CURRENT_TIME RETURN time with time zone | Current time of day (start of the transaction)
CURRENT_TIMESTAMP RETURN timestamp with time zone | Current date and time (start of the transaction)
DATE_ADD(base timestamp with time zone, step interval, [zone text]) RETURN timestamp with time zone | Adds an interval in a time zone
DATE_BIN(stride interval, source timestamp, origin timestamp) RETURN timestamp | Source binned into stride-long intervals from origin
DATE_PART(field text, source timestamp) RETURN double precision | A field (year, month, epoch…) of a date, time or interval
DATE_SUBTRACT(base timestamp with time zone, step interval, [zone text]) RETURN timestamp with time zone | Subtracts an interval in a time zone
DATE_TRUNC(field text, source timestamp, [zone text]) RETURN timestamp | Truncated to the precision (hour, day, month…)
EXTRACT(field FROM source timestamp) RETURN numeric | Year, month, day, hour, epoch… of a date, time or interval
ISFINITE(value timestamp) RETURN boolean | Whether the date, time stamp or interval is finite
JUSTIFY_DAYS(span interval) RETURN interval | 30-day periods as months
JUSTIFY_HOURS(span interval) RETURN interval | 24-hour periods as days
JUSTIFY_INTERVAL(span interval) RETURN interval | Both justifications, with sign adjustments
LOCALTIME RETURN time | Current time of day, without time zone
LOCALTIMESTAMP RETURN timestamp | Current date and time, without time zone
MAKE_DATE(year integer, month integer, day integer) RETURN date | Date from year, month and day
MAKE_INTERVAL([years integer], [months integer], [weeks integer], [days integer], [hours integer], [mins integer], [secs double precision]) RETURN interval | Interval from its parts (named arguments: days => 2)
MAKE_TIME(hour integer, min integer, sec double precision) RETURN time | Time of day from its parts
MAKE_TIMESTAMP(year integer, month integer, day integer, hour integer, min integer, sec double precision) RETURN timestamp | Time stamp from its parts
MAKE_TIMESTAMPTZ(year integer, month integer, day integer, hour integer, min integer, sec double precision, [timezone text]) RETURN timestamp with time zone | Time stamp with time zone from its parts
NOW() RETURN timestamp with time zone | Current date and time (start of the transaction)
STATEMENT_TIMESTAMP() RETURN timestamp with time zone | Current date and time (start of the statement)
TIMEOFDAY() RETURN text | Current date and time as text (changes during the statement)
TRANSACTION_TIMESTAMP() RETURN timestamp with time zone | Current date and time (start of the transaction)
PG_SLEEP(seconds double precision) RETURN void | Sleeps for the seconds
PG_SLEEP_FOR(span interval) RETURN void | Sleeps for the interval
PG_SLEEP_UNTIL(moment timestamp with time zone) RETURN void | Sleeps until the moment
COALESCE(value anyelement, [more anyelement]) RETURN anyelement | First argument that is not NULL
NULLIF(value1 anyelement, value2 anyelement) RETURN anyelement | NULL when the values are equal, else the first
GREATEST(value anyelement, [more anyelement]) RETURN anyelement | Largest of the values, NULLs ignored
LEAST(value anyelement, [more anyelement]) RETURN anyelement | Smallest of the values, NULLs ignored
NUM_NULLS(args "any") RETURN integer | Number of NULL arguments
NUM_NONNULLS(args "any") RETURN integer | Number of arguments that are not NULL
CAST(value AS type) RETURN type | Value converted to the type
GEN_RANDOM_UUID() RETURN uuid | Random (version 4) UUID
UUIDV4() RETURN uuid | Random (version 4) UUID
UUIDV7([shift interval]) RETURN uuid | Time-ordered (version 7) UUID
GENERATE_SERIES(start integer, stop integer, [step integer]) RETURN setof integer | Values from start to stop by step
GENERATE_SERIES(start timestamp, stop timestamp, step interval) RETURN setof timestamp | Timestamps from start to stop
GENERATE_SUBSCRIPTS(array anyarray, dim integer, [reverse boolean]) RETURN setof integer | Subscripts of the array's dimension
UNNEST(array anyarray) RETURN setof anyelement | Array expanded to one row per element
ARRAY_AGG(expression anyelement) RETURN anyarray | Input values gathered into an array
ARRAY_APPEND(array anycompatiblearray, element anycompatible) RETURN anycompatiblearray | Element added at the end
ARRAY_CAT(array1 anycompatiblearray, array2 anycompatiblearray) RETURN anycompatiblearray | Two arrays joined
ARRAY_DIMS(array anyarray) RETURN text | Dimensions of the array as text
ARRAY_FILL(value anyelement, dims integer[], [lower_bounds integer[]]) RETURN anyarray | Array filled with the value
ARRAY_LENGTH(array anyarray, dim integer) RETURN integer | Length of the array's dimension
ARRAY_LOWER(array anyarray, dim integer) RETURN integer | Lower bound of the array's dimension
ARRAY_NDIMS(array anyarray) RETURN integer | Number of dimensions
ARRAY_POSITION(array anycompatiblearray, element anycompatible, [start integer]) RETURN integer | Subscript of the first occurrence of the element
ARRAY_POSITIONS(array anycompatiblearray, element anycompatible) RETURN integer[] | Subscripts of all occurrences of the element
ARRAY_PREPEND(element anycompatible, array anycompatiblearray) RETURN anycompatiblearray | Element added at the start
ARRAY_REMOVE(array anycompatiblearray, element anycompatible) RETURN anycompatiblearray | Every element equal to the value removed
ARRAY_REPLACE(array anycompatiblearray, old anycompatible, new anycompatible) RETURN anycompatiblearray | Every element equal to old replaced by new
ARRAY_TO_STRING(array anyarray, delimiter text, [null_string text]) RETURN text | Elements joined by the delimiter
ARRAY_UPPER(array anyarray, dim integer) RETURN integer | Upper bound of the array's dimension
CARDINALITY(array anyarray) RETURN integer | Total number of elements
TRIM_ARRAY(array anyarray, n integer) RETURN anyarray | Array without its last n elements
AVG(expression numeric) RETURN numeric | Average of the non-NULL input values
BIT_AND(expression integer) RETURN integer | Bitwise AND of the non-NULL input values
BIT_OR(expression integer) RETURN integer | Bitwise OR of the non-NULL input values
BOOL_AND(expression boolean) RETURN boolean | True when every non-NULL input is true
BOOL_OR(expression boolean) RETURN boolean | True when any non-NULL input is true
COUNT(expression "any") RETURN bigint | Number of input rows (count(*)) or of non-NULL values
EVERY(expression boolean) RETURN boolean | True when every non-NULL input is true
JSON_AGG(expression anyelement) RETURN json | Input values gathered into a JSON array
JSONB_AGG(expression anyelement) RETURN jsonb | Input values gathered into a JSONB array
JSON_OBJECT_AGG(key "any", value "any") RETURN json | Key/value pairs gathered into a JSON object
JSONB_OBJECT_AGG(key "any", value "any") RETURN jsonb | Key/value pairs gathered into a JSONB object
MAX(expression anyelement) RETURN anyelement | Largest non-NULL input value
MIN(expression anyelement) RETURN anyelement | Smallest non-NULL input value
STRING_AGG(value text, delimiter text) RETURN text | Input values joined by the delimiter
SUM(expression numeric) RETURN numeric | Sum of the non-NULL input values
CORR(y double precision, x double precision) RETURN double precision | Correlation coefficient
COVAR_POP(y double precision, x double precision) RETURN double precision | Population covariance
COVAR_SAMP(y double precision, x double precision) RETURN double precision | Sample covariance
STDDEV(expression numeric) RETURN numeric | Sample standard deviation
STDDEV_POP(expression numeric) RETURN numeric | Population standard deviation
STDDEV_SAMP(expression numeric) RETURN numeric | Sample standard deviation
VARIANCE(expression numeric) RETURN numeric | Sample variance
VAR_POP(expression numeric) RETURN numeric | Population variance
VAR_SAMP(expression numeric) RETURN numeric | Sample variance
MODE() RETURN anyelement | Most frequent input value (WITHIN GROUP (ORDER BY …))
PERCENTILE_CONT(fraction double precision) RETURN double precision | Continuous percentile (WITHIN GROUP (ORDER BY …))
PERCENTILE_DISC(fraction double precision) RETURN anyelement | Discrete percentile (WITHIN GROUP (ORDER BY …))
ANY_VALUE(value anyelement) RETURN anyelement | An arbitrary non-NULL input value
ROW_NUMBER() RETURN bigint | Number of the row within its partition, from 1
RANK() RETURN bigint | Rank of the row, with gaps
DENSE_RANK() RETURN bigint | Rank of the row, without gaps
PERCENT_RANK() RETURN double precision | Relative rank: (rank - 1) / (rows - 1)
CUME_DIST() RETURN double precision | Cumulative distribution: rows up to the row's peers / rows
NTILE(num_buckets integer) RETURN integer | Bucket number from 1 to num_buckets
LAG(value anycompatible, [offset integer], [default anycompatible]) RETURN anycompatible | Value at offset rows before the row
LEAD(value anycompatible, [offset integer], [default anycompatible]) RETURN anycompatible | Value at offset rows after the row
FIRST_VALUE(value anyelement) RETURN anyelement | Value at the first row of the window frame
LAST_VALUE(value anyelement) RETURN anyelement | Value at the last row of the window frame
NTH_VALUE(value anyelement, n integer) RETURN anyelement | Value at the n-th row of the window frame
TO_JSON(value anyelement) RETURN json | Value converted to JSON
TO_JSONB(value anyelement) RETURN jsonb | Value converted to JSONB
ROW_TO_JSON(record record, [pretty boolean]) RETURN json | Row as a JSON object
JSON_BUILD_ARRAY(values "any") RETURN json | JSON array of the arguments
JSONB_BUILD_ARRAY(values "any") RETURN jsonb | JSONB array of the arguments
JSON_BUILD_OBJECT(pairs "any") RETURN json | JSON object of alternating keys and values
JSONB_BUILD_OBJECT(pairs "any") RETURN jsonb | JSONB object of alternating keys and values
JSON_ARRAY_ELEMENTS(from_json json) RETURN setof json | Elements of a JSON array, one row each
JSONB_ARRAY_ELEMENTS(from_json jsonb) RETURN setof jsonb | Elements of a JSONB array, one row each
JSON_ARRAY_ELEMENTS_TEXT(from_json json) RETURN setof text | Elements of a JSON array as text, one row each
JSONB_ARRAY_ELEMENTS_TEXT(from_json jsonb) RETURN setof text | Elements of a JSONB array as text, one row each
JSON_ARRAY_LENGTH(from_json json) RETURN integer | Number of elements of a JSON array
JSONB_ARRAY_LENGTH(from_json jsonb) RETURN integer | Number of elements of a JSONB array
JSON_EACH(from_json json) RETURN setof record | Key/value pairs of a JSON object, one row each
JSONB_EACH(from_json jsonb) RETURN setof record | Key/value pairs of a JSONB object, one row each
JSON_EACH_TEXT(from_json json) RETURN setof record | Key/value pairs of a JSON object as text
JSONB_EACH_TEXT(from_json jsonb) RETURN setof record | Key/value pairs of a JSONB object as text
JSON_EXTRACT_PATH(from_json json, path text) RETURN json | JSON value at the path
JSONB_EXTRACT_PATH(from_json jsonb, path text) RETURN jsonb | JSONB value at the path
JSON_EXTRACT_PATH_TEXT(from_json json, path text) RETURN text | JSON value at the path, as text
JSONB_EXTRACT_PATH_TEXT(from_json jsonb, path text) RETURN text | JSONB value at the path, as text
JSON_OBJECT_KEYS(from_json json) RETURN setof text | Keys of the outer JSON object
JSONB_OBJECT_KEYS(from_json jsonb) RETURN setof text | Keys of the outer JSONB object
JSON_POPULATE_RECORD(base anyelement, from_json json) RETURN anyelement | JSON object expanded into a row of the base's type
JSONB_POPULATE_RECORD(base anyelement, from_json jsonb) RETURN anyelement | JSONB object expanded into a row of the base's type
JSON_TO_RECORDSET(from_json json) RETURN setof record | JSON array of objects as rows (column list in AS)
JSONB_TO_RECORDSET(from_json jsonb) RETURN setof record | JSONB array of objects as rows (column list in AS)
JSON_TYPEOF(from_json json) RETURN text | Type of the outer JSON value
JSONB_TYPEOF(from_json jsonb) RETURN text | Type of the outer JSONB value
JSONB_SET(target jsonb, path text[], new_value jsonb, [create_if_missing boolean]) RETURN jsonb | The target with the value at the path replaced
JSONB_INSERT(target jsonb, path text[], new_value jsonb, [insert_after boolean]) RETURN jsonb | The target with the value inserted at the path
JSONB_STRIP_NULLS(from_json jsonb) RETURN jsonb | Object fields with NULL values removed
JSONB_PRETTY(from_json jsonb) RETURN text | Indented JSON text
JSONB_PATH_EXISTS(target jsonb, path jsonpath, [vars jsonb], [silent boolean]) RETURN boolean | Whether the JSON path returns an item
JSONB_PATH_QUERY(target jsonb, path jsonpath, [vars jsonb], [silent boolean]) RETURN setof jsonb | Items returned by the JSON path
JSONB_PATH_QUERY_ARRAY(target jsonb, path jsonpath, [vars jsonb], [silent boolean]) RETURN jsonb | Items returned by the JSON path, as an array
JSONB_PATH_QUERY_FIRST(target jsonb, path jsonpath, [vars jsonb], [silent boolean]) RETURN jsonb | First item returned by the JSON path
JSON_SCALAR(expression "any") RETURN json | SQL scalar value as a JSON scalar
JSON_VALUE(context jsonb, path jsonpath) RETURN text | SQL/JSON scalar at the path
JSON_QUERY(context jsonb, path jsonpath) RETURN jsonb | SQL/JSON items at the path
JSON_EXISTS(context jsonb, path jsonpath) RETURN boolean | Whether the SQL/JSON path returns an item
TO_TSVECTOR([config regconfig], document text) RETURN tsvector | Text reduced to a text search document
TO_TSQUERY([config regconfig], query text) RETURN tsquery | Text search query from its text (& | ! operators)
PLAINTO_TSQUERY([config regconfig], query text) RETURN tsquery | Text search query from plain text (words ANDed)
PHRASETO_TSQUERY([config regconfig], query text) RETURN tsquery | Text search query for a phrase
WEBSEARCH_TO_TSQUERY([config regconfig], query text) RETURN tsquery | Text search query in web search syntax
TS_RANK(vector tsvector, query tsquery, [normalization integer]) RETURN real | Relevance of the document for the query
TS_HEADLINE([config regconfig], document text, query tsquery, [options text]) RETURN text | Document excerpt with the query's matches marked
SETWEIGHT(vector tsvector, weight "char") RETURN tsvector | Vector with the weight on each element
CURRENT_SCHEMA() RETURN name | Name of the first schema of the search path
CURRENT_SCHEMAS(include_implicit boolean) RETURN name[] | Schemas of the search path
CURRENT_USER RETURN name | User name of the current execution context
SESSION_USER RETURN name | User name of the session
CURRENT_DATABASE() RETURN name | Name of the current database
CURRENT_SETTING(setting_name text, [missing_ok boolean]) RETURN text | Current value of the setting
SET_CONFIG(setting_name text, new_value text, is_local boolean) RETURN text | Sets the setting and returns the new value
VERSION() RETURN text | Server version text
PG_BACKEND_PID() RETURN integer | Process id of the server process of this session
PG_CANCEL_BACKEND(pid integer) RETURN boolean | Cancels the current query of the server process
PG_TERMINATE_BACKEND(pid integer, [timeout bigint]) RETURN boolean | Ends the session of the server process
PG_POSTMASTER_START_TIME() RETURN timestamp with time zone | Time the server started
PG_RELOAD_CONF() RETURN boolean | Makes the server processes reload their configuration files
INET_CLIENT_ADDR() RETURN inet | Address of the remote end of the connection
INET_SERVER_ADDR() RETURN inet | Address of the local end of the connection
HAS_TABLE_PRIVILEGE([user name], table text, privilege text) RETURN boolean | Whether the user holds the privilege on the table
HAS_SCHEMA_PRIVILEGE([user name], schema text, privilege text) RETURN boolean | Whether the user holds the privilege on the schema
HAS_FUNCTION_PRIVILEGE([user name], function text, privilege text) RETURN boolean | Whether the user holds the privilege on the function
PG_HAS_ROLE([user name], role text, privilege text) RETURN boolean | Whether the user holds the privilege (MEMBER, USAGE) on the role
TXID_CURRENT() RETURN bigint | Current transaction id (assigns one when needed)
PG_CURRENT_XACT_ID() RETURN xid8 | Current transaction id (assigns one when needed)
PG_CURRENT_XACT_ID_IF_ASSIGNED() RETURN xid8 | Current transaction id, or NULL when none is assigned
PG_TYPEOF(value "any") RETURN regtype | Data type of the value
PG_COLUMN_SIZE(value "any") RETURN integer | Bytes used to store the value
PG_RELATION_SIZE(relation regclass, [fork text]) RETURN bigint | Disk space of one fork of the relation
PG_TABLE_SIZE(relation regclass) RETURN bigint | Disk space of the table without its indexes
PG_INDEXES_SIZE(relation regclass) RETURN bigint | Disk space of the table's indexes
PG_TOTAL_RELATION_SIZE(relation regclass) RETURN bigint | Disk space of the table with indexes and TOAST data
PG_DATABASE_SIZE(database name) RETURN bigint | Disk space of the database
PG_SIZE_PRETTY(size bigint) RETURN text | Byte count in human-readable units
PG_GET_FUNCTIONDEF(func oid) RETURN text | CREATE OR REPLACE FUNCTION statement of the function
PG_GET_VIEWDEF(view regclass, [pretty boolean]) RETURN text | SELECT statement of the view
PG_GET_INDEXDEF(index oid) RETURN text | CREATE INDEX statement of the index
PG_GET_TRIGGERDEF(trigger oid, [pretty boolean]) RETURN text | CREATE TRIGGER statement of the trigger
PG_GET_CONSTRAINTDEF(constraint oid, [pretty boolean]) RETURN text | Definition of the constraint
PG_GET_SERIAL_SEQUENCE(table text, column text) RETURN text | Sequence that the serial or identity column uses
FORMAT_TYPE(type oid, typemod integer) RETURN text | SQL name of the data type
OBJ_DESCRIPTION(object oid, [catalog name]) RETURN text | Comment of the database object
COL_DESCRIPTION(table oid, column integer) RETURN text | Comment of the table column
NEXTVAL(sequence regclass) RETURN bigint | Advances the sequence and returns the new value
CURRVAL(sequence regclass) RETURN bigint | Value most recently obtained from the sequence in this session
LASTVAL() RETURN bigint | Value most recently returned by nextval in this session
SETVAL(sequence regclass, value bigint, [is_called boolean]) RETURN bigint | Sets the sequence's current value
PG_ADVISORY_LOCK(key bigint) RETURN void | Takes a session-level advisory lock, waiting when needed
PG_ADVISORY_UNLOCK(key bigint) RETURN boolean | Releases a session-level advisory lock
PG_ADVISORY_XACT_LOCK(key bigint) RETURN void | Takes a transaction-level advisory lock, waiting when needed
PG_TRY_ADVISORY_LOCK(key bigint) RETURN boolean | Takes a session-level advisory lock when it is free
PG_NOTIFY(channel text, payload text) RETURN void | Sends a notification on the channel
LOWER_INC(range anyrange) RETURN boolean | Whether the lower bound is inclusive
UPPER_INC(range anyrange) RETURN boolean | Whether the upper bound is inclusive
ISEMPTY(range anyrange) RETURN boolean | Whether the range is empty
RANGE_MERGE(range1 anyrange, range2 anyrange) RETURN anyrange | Smallest range holding both ranges
HOST(address inet) RETURN text | The address as text, without the netmask
NETMASK(address inet) RETURN inet | Netmask of the network
SQLERRM RETURN text | Message of the error being handled (PL/pgSQL, in an EXCEPTION block)
SQLSTATE RETURN text | Code of the error being handled (PL/pgSQL, in an EXCEPTION block)
`;

// SQL text model: lexer, splitter, keyword sets and identifier rules.
export { tokenizeSql, sqlLexer, isSignificantToken, type Lexer, type Token, type TokenType, type TokenizeOptions } from "./lexer";
export { splitStatements, statementSpans, endsWithCompleteStatement, isRoutineDefinition, type Statement, type StatementSpan } from "./splitter";
export {
  quoteIdentifier,
  normalizeIdentifier,
  tokenIdentifier,
  tokenUpperWord,
  classifyWord,
  applyCase,
  asciiLower,
  asciiUpper,
  type WordClass,
  type CaseMode,
} from "./identifiers";
export { RESERVED_WORDS, KEYWORDS, HIGHLIGHT_KEYWORDS, PLPGSQL_WORDS, DATA_TYPES } from "./keywords";

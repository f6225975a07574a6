// SQL text model: lexer, splitter, keyword sets and identifier rules.
export { tokenizeSql, scanSql, isSignificantToken, type Scanner, type Token, type TokenType, type TokenizeOptions } from "./lexer";
export { splitStatements, endsWithCompleteStatement, isRoutineDefinition, type Statement } from "./splitter";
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

// SQL formatter: checked formatting, case-only changes, options and profiles.
export { formatSql, formatChecked, recaseSql, formatStatusMessage, FORMAT_STATUS, type FormatResult } from "./format";
export {
  formatterOptions, profileIds, userProfiles, storedProfileKeys, defaultOptions, BUILTIN_PROFILES, OPTION_KEYS,
  type FormatterOptions, type UserProfile, type BuiltinProfile,
} from "./options";
export { documentFormattingProvider, rangeFormattingProvider, onTypeFormattingProvider } from "./providers";

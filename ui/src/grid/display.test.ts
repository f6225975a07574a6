import { describe, expect, it } from "vitest";
import { DEFAULT_DISPLAY, datePartOfPattern, displayText, formatDatePattern, formatNumber, formatTotal, stripTime, type DisplaySettings } from "./display";
import type { ColumnFormat } from "./types";

const S = (over: Partial<DisplaySettings> = {}): DisplaySettings => ({ ...DEFAULT_DISPLAY, ...over });
const digits45 = "123456789012345678901234567890123456789012345";

describe("number rule", () => {
  it.each<[string, ColumnFormat | undefined, Partial<DisplaySettings>, string]>([
    ["1234567.891", undefined, { thousandsSeparator: "," }, "1,234,567.891"],
    ["1234567.891", { decimals: 2 }, { thousandsSeparator: "," }, "1,234,567.89"],
    ["1234567.891", { decimals: 2, thousands: true }, {}, "1,234,567.89"],
    ["1234567.891", { thousands: false }, { thousandsSeparator: "," }, "1234567.891"],
    ["1234567.891", undefined, { thousandsSeparator: ".", decimalSeparator: "," }, "1.234.567,891"],
    ["0.125", { decimals: 2 }, {}, "0.13"],
    ["-0.004", { decimals: 2 }, {}, "0.00"],
    ["-0.005", { decimals: 2 }, {}, "-0.01"],
    ["9.995", { decimals: 2 }, {}, "10.00"],
    ["99999999999999999999999.5", { decimals: 0 }, {}, "100000000000000000000000"],
    ["12", { decimals: 3 }, {}, "12.000"],
    ["2.5", { decimals: 0 }, {}, "3"],
    [".5", undefined, {}, "0.5"],
    ["-.5", undefined, {}, "-0.5"],
    [digits45, undefined, {}, "1.23456789012345678901234567890123456789012345e+44"],
    ["-" + digits45 + ".5", undefined, { decimalSeparator: "," }, "-1,234567890123456789012345678901234567890123455e+44"],
    ["100000000000000000000000000000000000000000000", undefined, {}, "1e+44"],
    ["12345", undefined, { scientificThreshold: 4 }, "1.2345e+4"],
    ["12345", { decimals: 1 }, { scientificThreshold: 4 }, "12345.0"],
    ["NaN", { decimals: 2 }, {}, "NaN"],
    ["Infinity", undefined, { thousandsSeparator: "," }, "Infinity"],
    ["1e5", { decimals: 2 }, {}, "1e5"],
  ])("%s with %j and %j shows %s", (text, format, settings, want) => {
    expect(formatNumber(text, format, S(settings))).toBe(want);
  });
  it.each([
    ["1234567.1234567", {}, "1,234,567.123457"],
    ["2.50", {}, "2.5"],
    ["1000.5", { decimalSeparator: "," }, "1.000,5"],
    ["-0.0000001", {}, "0"],
    ["abc", {}, "abc"],
  ])("total %s shows %s", (text, settings, want) => {
    expect(formatTotal(text, S(settings))).toBe(want);
  });
});

describe("date patterns", () => {
  it.each([
    ["2026-03-05T14:07:00", "DD-MON-YYYY HH24:MI", "05-MAR-2026 14:07"],
    ["2026-03-05T14:07:09.123456", "yyyy/mm/dd hh12:mi:ss.ff3 PM", "2026/03/05 02:07:09.123 PM"],
    ["2026-03-05T00:07:09", "HH:MI AM", "12:07 AM"],
    ["2026-12-05T10:00:00+02:00", "DD MONTH RR TZH:TZM", "05 DECEMBER 26 +02:00"],
    ["2026-12-05T10:00:00", "YYYY-MM-DD TZH", "2026-12-05 "],
    ["2026-03-05", '"Day" DD "of" MON', "Day 05 of MAR"],
    ["2026-03-05T14:07:00.5", "SS.FF", "00.500000"],
    ["not a date", "YYYY", "not a date"],
  ])("%s with %s is %s", (iso, pattern, want) => {
    expect(formatDatePattern(iso, pattern)).toBe(want);
  });
  it.each([
    ["DD-MON-YYYY HH24:MI", "DD-MON-YYYY"],
    ['YYYY-MM-DD"T"HH24:MI:SS', "YYYY-MM-DD"],
    ["DD.MM.YYYY", "DD.MM.YYYY"],
    ["HH24:MI", ""],
  ])("date part of %s is %s", (pattern, want) => {
    expect(datePartOfPattern(pattern)).toBe(want);
  });
  it.each([
    ["2026-03-05 00:00:00", "2026-03-05"],
    ["2026-03-05 00:00:00.000+02", "2026-03-05"],
    ["2026-03-05 00:00:00 Europe/Paris", "2026-03-05"],
    ["2026-03-05 12:00 AM", "2026-03-05"],
    ["2026-03-05", "2026-03-05"],
  ])("short date of %s is %s", (raw, want) => {
    expect(stripTime(raw)).toBe(want);
  });
});

describe("display text of a cell", () => {
  const meta = (dataType: string, baseType: string) => ({ name: "c", dataType, baseType, length: null, precision: null, scale: null, nullable: true });
  it("formats a date-only timestamp column by the date part of its pattern", () => {
    const ctx = { kind: "date" as const, meta: meta("timestamp without time zone", "TIMESTAMP"), dateOnly: true };
    expect(displayText("2026-03-05 00:00:00", "2026-03-05T00:00:00", ctx, S({ timestampPattern: "DD-MON-YYYY HH24:MI" }))).toBe("05-MAR-2026");
    expect(displayText("2026-03-05 00:00:00", "2026-03-05T00:00:00", ctx, S())).toBe("2026-03-05");
    expect(displayText("2026-03-05 00:00:00", "2026-03-05T00:00:00", { ...ctx, dateOnly: false }, S())).toBe("2026-03-05 00:00:00");
    expect(displayText("2026-03-05 00:00:00", "2026-03-05T00:00:00", ctx, S({ shortDates: false }))).toBe("2026-03-05 00:00:00");
  });
  it("uses the time zone pattern for timestamptz, falling back to the timestamp pattern", () => {
    const ctx = { kind: "date" as const, meta: meta("timestamp with time zone", "TIMESTAMP") };
    const iso = "2026-03-05T14:07:00+01:00";
    expect(displayText("2026-03-05 14:07:00+01", iso, ctx, S({ timestampPattern: "HH24:MI", timestampTzPattern: "HH24:MI TZH" }))).toBe("14:07 +01");
    expect(displayText("2026-03-05 14:07:00+01", iso, ctx, S({ timestampPattern: "HH24:MI" }))).toBe("14:07");
  });
  it("cuts long texts, counting characters", () => {
    const ctx = { kind: "text" as const };
    expect(displayText("é".repeat(2000), undefined, ctx, S())).toBe("é".repeat(2000));
    expect(displayText("é".repeat(2001), undefined, ctx, S())).toBe("é".repeat(2000) + "…");
    expect(displayText("x".repeat(2001), undefined, { ...ctx, noLimit: true }, S())).toHaveLength(2001);
  });
  it("shows binary values as Base64 when asked", () => {
    const ctx = { kind: "binary" as const, meta: meta("bytea", "BYTEA") };
    expect(displayText("\\x48656c6c6f", undefined, ctx, S({ rawFormat: "base64" }))).toBe("SGVsbG8=");
    expect(displayText("\\x48656c6c6f", undefined, ctx, S())).toBe("\\x48656c6c6f");
    expect(displayText("\\x123", undefined, ctx, S({ rawFormat: "base64" }))).toBe("\\x123");
  });
});

import { describe, expect, it } from "vitest";
import { applyCase, classifyWord, normalizeIdentifier, quoteIdentifier, tokenIdentifier, tokenUpperWord } from "./identifiers";
import { tokenizeSql } from "./lexer";

describe("identifier rules", () => {
  it.each([
    ["my_table", "my_table"],
    ["a$1", "a$1"],
    ["Order", '"Order"'],
    ["select", '"select"'],
    ['a"b', '"a""b"'],
    ["1abc", '"1abc"'],
    ["ähnlich", '"ähnlich"'],
    ["", '""'],
  ])("quoteIdentifier(%j)", (name, quoted) => {
    expect(quoteIdentifier(name)).toBe(quoted);
  });

  it.each([
    ['"My""Name"', 'My"Name'],
    ['"open', "open"],
    ["MixedCase", "mixedcase"],
    ["ÄBC", "Äbc"], // the server folds ASCII letters only
  ])("normalizeIdentifier(%j)", (name, expected) => {
    expect(normalizeIdentifier(name)).toBe(expected);
  });

  it("tokenIdentifier and tokenUpperWord", () => {
    const [word, , quoted, , unicode, , open] = tokenizeSql('FooÄ "A""b" U&"x" "un');
    expect(tokenIdentifier(word)).toBe("fooÄ");
    expect(tokenIdentifier(quoted)).toBe('A"b');
    expect(tokenIdentifier(unicode)).toBe("x");
    expect(tokenIdentifier(open)).toBe("un");
    expect(tokenIdentifier(null)).toBeNull();
    expect(tokenIdentifier(tokenizeSql("1")[0])).toBeNull();
    expect(tokenUpperWord(word)).toBe("FOOÄ");
    expect(tokenUpperWord(quoted)).toBe("");
  });

  it.each([
    ["INTEGER", "datatype"],
    ["SELECT", "keyword"],
    ["ELSIF", "plsqlKeyword"],
    ["COALESCE", "builtin"],
    ["MY_TABLE", "identifier"],
  ])("classifyWord(%s)", (word, cls) => {
    expect(classifyWord(word)).toBe(cls);
  });

  it.each([
    ["upper", "ab_cd ä", "AB_CD ä"],
    ["lower", "AB_CD Ä", "ab_cd Ä"],
    ["initcap", "FIRST_NAME", "First_Name"],
    ["preserve", "MiXed", "MiXed"],
  ])("applyCase %s", (mode, text, expected) => {
    expect(applyCase(text, mode)).toBe(expected);
  });
});

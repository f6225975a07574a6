import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["src/**/*.{ts,tsx}", "build/**/*.ts", "vite.config.ts"],
    extends: [tseslint.configs.recommended],
    plugins: { "react-hooks": reactHooks },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
      // tsc reports unused names (noUnusedLocals/Parameters)
      "@typescript-eslint/no-unused-vars": "off",
      // `checked ? set.add(x) : set.delete(x)` reads as one toggle
      "@typescript-eslint/no-unused-expressions": ["error", { allowTernary: true }],
      // a destructuring with one reassigned name stays one `let`
      "prefer-const": ["error", { destructuring: "all" }],
    },
  },
  {
    // stand-ins and fakes in tests take any shape the case needs
    files: ["src/**/*.test.{ts,tsx}"],
    rules: { "@typescript-eslint/no-explicit-any": "off" },
  },
);

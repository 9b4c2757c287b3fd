// Lint for the interface: the recommended JavaScript and TypeScript rules and React's hook rules.
import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";
import { unreadCondition } from "./lint/unreadCondition.js";

// A rule switched off in the code says why, after "--" (eslint-disable-next-line rule -- reason).
const disableNeedsReason = {
  meta: { type: "suggestion", schema: [], messages: { noReason: "Give the reason after '--' beside this eslint-disable." } },
  create(context) {
    return {
      Program() {
        for (const comment of context.sourceCode.getAllComments()) {
          const text = comment.value.trim();
          if (/^eslint-disable(-next-line|-line)?\b/.test(text) && !/\s--\s*\S/.test(text)) {
            context.report({ loc: comment.loc, messageId: "noReason" });
          }
        }
      },
    };
  },
};

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "public/"] },
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    plugins: { local: { rules: { "disable-needs-reason": disableNeedsReason } } },
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      "local/disable-needs-reason": "error",
      "react-hooks/exhaustive-deps": "error",
      // The rules below check code for the React Compiler, which this build does not run: they flag
      // reading refs during render, setting state from effects and the like, which the hooks here
      // do on purpose and which plain React supports.
      "react-hooks/refs": "off",
      "react-hooks/set-state-in-effect": "off",
      "react-hooks/immutability": "off",
      "react-hooks/globals": "off",
      "react-hooks/purity": "off",
      "react-hooks/static-components": "off",
      "react-hooks/incompatible-library": "off",
      // An argument named with a leading "_" is unused on purpose (a callback's fixed shape).
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_" }],
    },
  },
  {
    // A screen calls the program's commands through shell/commands, which reads each handed-on
    // answer through its record's reader; the bridge's raw call stays inside shell/.
    files: ["src/**/*.ts", "src/**/*.tsx"],
    ignores: ["src/shell/**", "src/**/*.test.ts", "src/**/*.test.tsx", "src/relationships/card/Traits.tsx"],
    rules: {
      "no-restricted-imports": [
        "error",
        { patterns: [{ group: ["**/shell/bridge"], importNames: ["invoke"], message: "Call a command through shell/commands: it reads the answer through its record's reader." }] },
      ],
    },
  },
  {
    // An event's payload is read through its declaration (shell/events.ts) before a screen sees it;
    // a type argument outside shell/ would say what a payload is without reading it.
    files: ["src/**/*.ts", "src/**/*.tsx"],
    ignores: ["src/shell/**"],
    rules: {
      "no-restricted-syntax": [
        "error",
        ...["typeArguments", "typeParameters"].map((key) => ({
          selector: `CallExpression[callee.name=/^(useShellEvent|listen)$/][${key}]`,
          message: "Declare the event's payload (a record of the shell, or shell/pageEvents.ts) instead of a type argument: its payload is read through the declaration.",
        })),
      ],
    },
  },
  {
    // A member that did not read (an `Unread`) is never taken for true or false: the rule reads the
    // page's types, so the page's files are linted with the type checker of tsconfig.json.
    // shell/unreadConditions.lintcheck.ts holds the lines it must refuse.
    files: ["src/**/*.ts", "src/**/*.tsx"],
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    plugins: { unread: { rules: { condition: unreadCondition } } },
    rules: { "unread/condition": "error" },
  },
  {
    // Scripts and browser tests run under Node.
    files: ["scripts/**", "tests/**", "*.config.*", "lint/**"],
    languageOptions: { globals: { ...globals.node } },
  },
);

// A lint rule over the page's types: a value that may be an `Unread` (shell/readers.ts: a number or
// a true-or-false of an answer that did not read) is never taken for true or false. An `Unread` is
// an object, so it is truthy: `if (status.gpu_detected)` would show "Detected" for a member that did
// not read. The rule refuses such a value wherever it is tested for truth: the test of `if`,
// `while`, `do`, `for` and `?:`, the operand of `!`, the left side of `&&`, `||`, `&&=` and `||=`
// (and their right side where the whole is itself tested), the argument of `Boolean(...)` and what
// an arrow handed to a list's filter, find, some or every gives.
// Compare with the value meant instead (`=== true`, `=== false`, `isUnread(...)`).

// The list methods whose callback's result is tested for truth.
const PREDICATES = new Set(["filter", "find", "findIndex", "findLast", "findLastIndex", "some", "every"]);

/** Whether `type`, or a member of its union, is the reader's `Unread` class. */
function mayBeUnread(type, checker, seen = new Set()) {
  if (!type || seen.has(type)) return false;
  seen.add(type);
  if (type.isUnion() || type.isIntersection()) return type.types.some((t) => mayBeUnread(t, checker, seen));
  if (type.isTypeParameter()) {
    const constraint = checker.getBaseConstraintOfType(type);
    return constraint !== undefined && constraint !== type && mayBeUnread(constraint, checker, seen);
  }
  const symbol = type.getSymbol() ?? type.aliasSymbol;
  if (!symbol || symbol.getName() !== 'Unread') return false;
  return (symbol.getDeclarations() ?? []).some((d) => /[\\/]shell[\\/]readers\.ts$/.test(d.getSourceFile().fileName));
}

export const unreadCondition = {
  meta: {
    type: "problem",
    schema: [],
    messages: {
      unread:
        "This value may be an Unread (a member that did not read), which is always truthy: compare it with what is meant (=== true, === false) or test it with isUnread() first.",
    },
  },
  create(context) {
    const services = context.sourceCode.parserServices;
    if (!services?.program || !services.esTreeNodeToTSNodeMap) {
      throw new Error("local/unread-condition needs type information (parserOptions.projectService)");
    }
    const checker = services.program.getTypeChecker();

    const checkValue = (node) => {
      const type = checker.getTypeAtLocation(services.esTreeNodeToTSNodeMap.get(node));
      if (mayBeUnread(type, checker)) context.report({ node, messageId: "unread" });
    };
    // A node whose truth is tested: through `&&` and `||` both sides are tested.
    const checkCondition = (node) => {
      if (!node) return;
      if (node.type === "LogicalExpression" && node.operator !== "??") {
        checkCondition(node.left);
        checkCondition(node.right);
      } else {
        // `a ?? b` is tested as a whole: its type says what may come out of it.
        checkValue(node);
      }
    };
    // Whether the truth of `node`'s value is what its parent uses.
    const testedByParent = (node) => {
      const parent = node.parent;
      if (!parent) return false;
      switch (parent.type) {
        case "IfStatement":
        case "WhileStatement":
        case "DoWhileStatement":
        case "ConditionalExpression":
          return parent.test === node;
        case "ForStatement":
          return parent.test === node;
        case "UnaryExpression":
          return parent.operator === "!";
        case "LogicalExpression":
          return parent.operator !== "??" && testedByParent(parent);
        default:
          return false;
      }
    };

    return {
      IfStatement: (node) => checkCondition(node.test),
      WhileStatement: (node) => checkCondition(node.test),
      DoWhileStatement: (node) => checkCondition(node.test),
      ForStatement: (node) => checkCondition(node.test),
      ConditionalExpression: (node) => checkCondition(node.test),
      UnaryExpression: (node) => {
        if (node.operator === "!") checkCondition(node.argument);
      },
      LogicalExpression: (node) => {
        // Inside a tested place the checks above reach both sides; elsewhere (a value such as
        // `{flag && <Row />}` or `a || fallback`) the left side is tested for truth.
        if (node.operator === "??" || testedByParent(node)) return;
        // The left side of an outer `&&` or `||` is checked whole by that outer one.
        if (node.parent?.type === "LogicalExpression" && node.parent.operator !== "??" && node.parent.left === node) return;
        checkCondition(node.left);
      },
      AssignmentExpression: (node) => {
        if (node.operator === "&&=" || node.operator === "||=") checkValue(node.left);
      },
      CallExpression: (node) => {
        if (node.callee.type === "Identifier" && node.callee.name === "Boolean" && node.arguments.length === 1) {
          checkCondition(node.arguments[0]);
        }
        // A test handed to a list's filter, find, some or every: what its arrow gives is tested.
        const test = node.arguments[0];
        if (
          node.callee.type === "MemberExpression" &&
          node.callee.property.type === "Identifier" &&
          PREDICATES.has(node.callee.property.name) &&
          test?.type === "ArrowFunctionExpression" &&
          test.body.type !== "BlockStatement"
        ) {
          checkCondition(test.body);
        }
      },
    };
  },
};

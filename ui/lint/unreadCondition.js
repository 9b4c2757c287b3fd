// A lint rule over the page's types: a value that may be an `Unread` (shell/readers.ts: a number or
// a true-or-false of an answer that did not read) is never taken for true or false. An `Unread` is
// an object, so it is truthy: `if (status.gpu_detected)` would show "Detected" for a member that did
// not read. The rule refuses such a value
// - wherever it is tested for truth: the test of `if`, `while`, `do`, `for` and `?:`, the operand
//   of `!`, the left side of `&&`, `||`, `&&=` and `||=` (and their right side where the whole is
//   itself tested), the argument of `Boolean(...)`;
// - as what a test handed to a list's filter, find, findIndex, findLast, findLastIndex, some or
//   every gives (an arrow, a block-bodied or `function` callback, a named predicate: by the type of
//   what the callback returns), and as the element of a list whose test is `Boolean` or a function
//   whose first parameter is declared `unknown`, `any` or a bare type parameter;
// - where a cast hides it: `as` or `<T>` to a type that cannot be an `Unread` (`as boolean`,
//   `as unknown`, `as number`, ...);
// - as the argument of one of the page's own functions whose parameter is declared `unknown`, `any`
//   or a bare type parameter (a helper that cannot tell an `Unread` from a value: it would test it
//   or turn it into one). A type guard (`(v: unknown): v is number`) tells them apart and may take
//   anything; the reader's own module (shell/readers.ts, `isUnread` among them) is
//   exempt, and so are the library's functions (`String(...)` writes an `Unread` as "unknown").
// Compare with the value meant instead (`=== true`, `=== false`, `isUnread(...)`), or declare the
// helper's parameter with `Unread` in its type.
import ts from "typescript";

// The list methods whose callback's result is tested for truth.
const PREDICATES = new Set(["filter", "find", "findIndex", "findLast", "findLastIndex", "some", "every"]);

const READERS = /[\\/]shell[\\/]readers\.ts$/;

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
  if (!symbol || symbol.getName() !== "Unread") return false;
  return (symbol.getDeclarations() ?? []).some((d) => READERS.test(d.getSourceFile().fileName));
}

/** Whether a declared type says nothing of what it holds: `unknown`, `any` or an unconstrained type parameter. */
function takesAnything(type, checker) {
  if (!type) return false;
  if (type.flags & (ts.TypeFlags.Unknown | ts.TypeFlags.Any)) return true;
  if (type.isTypeParameter()) {
    const constraint = checker.getBaseConstraintOfType(type);
    return !constraint || constraint === type || (constraint.flags & (ts.TypeFlags.Unknown | ts.TypeFlags.Any)) !== 0;
  }
  return false;
}

/** Whether a declaration is the page's own (not the library's, not the reader's module). */
function ownDeclaration(decl) {
  if (!decl) return false;
  const file = decl.getSourceFile();
  return !file.isDeclarationFile && !/[\\/]node_modules[\\/]/.test(file.fileName) && !READERS.test(file.fileName);
}

/** The declared type of the parameter of `decl` that takes argument `index` (a rest parameter takes the rest). */
function declaredParameterType(decl, index, checker) {
  const params = decl.parameters ?? [];
  if (params.length === 0) return null;
  const last = params[params.length - 1];
  const param = index < params.length ? params[index] : last.dotDotDotToken ? last : null;
  if (!param) return null;
  const type = checker.getTypeAtLocation(param);
  if (param.dotDotDotToken) {
    const element = checker.getIndexTypeOfType(type, ts.IndexKind.Number);
    return element ?? type;
  }
  return type;
}

export const unreadCondition = {
  meta: {
    type: "problem",
    schema: [],
    messages: {
      unread:
        "This value may be an Unread (a member that did not read), which is always truthy: compare it with what is meant (=== true, === false) or test it with isUnread() first.",
      predicate:
        "This test may give an Unread (a member that did not read), which the list takes for true: compare it with what is meant (=== true, === false) or test it with isUnread() first.",
      cast: "This cast hides an Unread (a member that did not read): test it with isUnread() first, or keep Unread in the type.",
      helper:
        "This helper's parameter is declared {{type}}, so it cannot tell an Unread (a member that did not read) from a value: give the parameter a type with Unread in it, or test with isUnread() first.",
    },
  },
  create(context) {
    const services = context.sourceCode.parserServices;
    if (!services?.program || !services.esTreeNodeToTSNodeMap) {
      throw new Error("unread/condition needs type information (parserOptions.projectService)");
    }
    const checker = services.program.getTypeChecker();
    const tsNode = (node) => services.esTreeNodeToTSNodeMap.get(node);
    const typeOf = (node) => checker.getTypeAtLocation(tsNode(node));

    const checkValue = (node) => {
      if (mayBeUnread(typeOf(node), checker)) context.report({ node, messageId: "unread" });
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

    // What a list's test gives: refused when its result may be an Unread, or when the list's
    // elements may be and the test cannot tell (Boolean, a parameter declared unknown).
    const checkPredicate = (call) => {
      const test = call.arguments[0];
      if (!test || test.type === "SpreadElement") return;
      const elements = () => {
        const list = typeOf(call.callee.object);
        return checker.getIndexTypeOfType(checker.getApparentType(list), ts.IndexKind.Number);
      };
      if (test.type === "Identifier" && test.name === "Boolean") {
        if (mayBeUnread(elements(), checker)) context.report({ node: test, messageId: "predicate" });
        return;
      }
      const signatures = typeOf(test).getCallSignatures();
      if (signatures.some((s) => mayBeUnread(s.getReturnType(), checker))) {
        context.report({ node: test, messageId: "predicate" });
        return;
      }
      const blind = signatures.some((s) => {
        const decl = s.getDeclaration();
        return decl && ownDeclaration(decl) && !checker.getTypePredicateOfSignature(s) && takesAnything(declaredParameterType(decl, 0, checker), checker);
      });
      if (blind && mayBeUnread(elements(), checker)) context.report({ node: test, messageId: "predicate" });
    };

    // An argument that may be an Unread, handed to a parameter of the page's own that takes anything.
    const checkArguments = (call) => {
      const signature = checker.getResolvedSignature(tsNode(call));
      const decl = signature?.getDeclaration();
      // A type guard (`v is T`) is how a value is told apart: it may take anything.
      if (!decl || !ownDeclaration(decl) || checker.getTypePredicateOfSignature(signature)) return;
      call.arguments.forEach((arg, i) => {
        if (arg.type === "SpreadElement" || !mayBeUnread(typeOf(arg), checker)) return;
        const declared = declaredParameterType(decl, i, checker);
        if (takesAnything(declared, checker)) {
          context.report({ node: arg, messageId: "helper", data: { type: checker.typeToString(declared) } });
        }
      });
    };

    const checkCast = (node) => {
      if (mayBeUnread(typeOf(node.expression), checker) && !mayBeUnread(typeOf(node), checker)) {
        context.report({ node, messageId: "cast" });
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
      TSAsExpression: checkCast,
      TSTypeAssertion: checkCast,
      CallExpression: (node) => {
        if (node.callee.type === "Identifier" && node.callee.name === "Boolean" && node.arguments.length === 1) {
          checkCondition(node.arguments[0]);
        }
        if (
          node.callee.type === "MemberExpression" &&
          !node.callee.computed &&
          node.callee.property.type === "Identifier" &&
          PREDICATES.has(node.callee.property.name)
        ) {
          checkPredicate(node);
        }
        checkArguments(node);
      },
      NewExpression: checkArguments,
    };
  },
};

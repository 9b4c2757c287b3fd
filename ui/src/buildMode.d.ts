// The build's mode as Vite puts it in the code at build time: "production" for the program,
// "development" for the development build (vite build --mode development), "test" under Vitest.
interface ImportMetaEnv {
  readonly MODE: string;
}
interface ImportMeta {
  readonly env: ImportMetaEnv;
}

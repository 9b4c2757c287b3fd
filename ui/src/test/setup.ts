import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => {
  cleanup();
  delete (window as { __VELMS__?: unknown }).__VELMS__;
  sessionStorage.clear();
  localStorage.clear();
});

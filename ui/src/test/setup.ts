import { cleanup, configure } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { resetRegisteredStores } from '../shell/storeRegistry';
import '../featureApis';

// waitFor and findBy* poll for what the screen will show; a bound of seconds keeps that true on a
// busy machine (the library's own is one second).
configure({ asyncUtilTimeout: 10_000 });

beforeEach(() => {
  resetRegisteredStores();
});

afterEach(() => {
  cleanup();
  if (typeof window === 'undefined') return; // tests of the build run without a page
  delete (window as { __VELMS__?: unknown }).__VELMS__;
  sessionStorage.clear();
  localStorage.clear();
});

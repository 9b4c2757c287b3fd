import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { resetRegisteredStores } from '../shell/storeRegistry';
import '../featureApis';

beforeEach(() => {
  resetRegisteredStores();
});

afterEach(() => {
  cleanup();
  delete (window as { __VELMS__?: unknown }).__VELMS__;
  sessionStorage.clear();
  localStorage.clear();
});

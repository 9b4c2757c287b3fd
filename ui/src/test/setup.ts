import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { useAuthStore } from '../accounts/AuthStore';
import { useChatStore } from '../chat/ChatStore';
import { initialTabState, useTabStore } from '../frame/TabStore';
import { useVelmOrderStore } from '../frame/VelmOrderStore';

beforeEach(() => {
  useAuthStore.setState({ isAuthenticated: false, isLocked: false, userId: null, dataDir: null, password: null });
  useTabStore.setState(initialTabState());
  useVelmOrderStore.setState({ orderByUser: {} });
  useChatStore.setState({ messagesByVelm: {} });
});

afterEach(() => {
  cleanup();
  delete (window as { __VELMS__?: unknown }).__VELMS__;
  sessionStorage.clear();
  localStorage.clear();
});

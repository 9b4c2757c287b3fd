import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { featureApi, ProvideFeatureApi, registerFeatureApi, resolveFeatureApi, useFeatureApi } from './featureApis';

declare module './featureApis' {
  interface FeatureApis {
    'test-greeting': string;
  }
}

function Greeting() {
  return <p>{useFeatureApi('test-greeting')}</p>;
}

describe('feature values shared by name', () => {
  it('a provider hands its value down; outside it the registered value is read', () => {
    const remove = registerFeatureApi('test-greeting', 'registered');
    let unmount = () => {};
    try {
      ({ unmount } = render(
        <>
          <ProvideFeatureApi name="test-greeting" value="provided">
            <Greeting />
          </ProvideFeatureApi>
          <Greeting />
        </>,
      ));
      expect(screen.getAllByRole('paragraph').map((p) => p.textContent)).toEqual(['provided', 'registered']);
      expect(featureApi('test-greeting')).toBe('registered');
    } finally {
      // Unmounted first: a reader still on screen would read the removed entry again.
      unmount();
      remove();
    }
  });

  it('a later registration replaces the earlier one, and its removal leaves none', () => {
    const first = registerFeatureApi('test-greeting', 'first');
    const second = registerFeatureApi('test-greeting', 'second');
    expect(featureApi('test-greeting')).toBe('second');
    first(); // no longer the registered one: changes nothing
    expect(featureApi('test-greeting')).toBe('second');
    second();
    expect(featureApi('test-greeting')).toBeUndefined();
  });

  it('reading a value with neither a provider nor a registration fails with its name', () => {
    expect(() => resolveFeatureApi('test-greeting')).toThrow('test-greeting is read outside its provider and has no registered value');
  });
});

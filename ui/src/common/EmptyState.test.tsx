import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useVelmStore } from '../shell/VelmStore';
import { velm } from '../test/fixtures';
import { EmptyState, NO_VELMS_TEXT, NO_VELMS_TITLE } from './EmptyState';

afterEach(() => useVelmStore.setState({ velms: [], loadedFor: null, loading: false, loadError: null }));

describe('EmptyState', () => {
  it.each([
    ['an empty roster, loaded', { velms: [], loadedFor: 'ada' }, true, NO_VELMS_TITLE, NO_VELMS_TEXT],
    ['a roster with velms', { velms: [velm('nova')], loadedFor: 'ada' }, true, 'Select a Velm', 'Pick one'],
    ['a roster not loaded yet', { velms: [], loadedFor: null }, true, 'Select a Velm', 'Pick one'],
    ['a roster that failed to load', { velms: [], loadedFor: 'ada', loadError: 'down' }, true, 'Select a Velm', 'Pick one'],
    ['a state that needs no velm', { velms: [], loadedFor: 'ada' }, false, 'Select a Velm', 'Pick one'],
  ])('%s', (_name, roster, needsVelm, title, text) => {
    useVelmStore.setState(roster);
    render(<EmptyState icon="🌟" title="Select a Velm" text="Pick one" needsVelm={needsVelm} />);
    expect(screen.getByRole('heading').textContent).toBe(title);
    expect(screen.getByText(text)).toBeTruthy();
  });
});

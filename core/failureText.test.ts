import { describe, expect, it } from 'vitest';
import { failureText } from './failureText';

describe('failureText', () => {
  it.each([
    [{ status: 400, data: { message: 'Name taken', detail: 'd' } }, 'Name taken'],
    [{ status: 400, data: { message: '', detail: 'Bad slug' } }, 'Bad slug'],
    [{ status: 400, data: { message: '  ', detail: 'Bad slug' } }, 'Bad slug'],
    [{ status: 403, data: { detail: 'You can only read this channel.' } }, 'You can only read this channel.'],
    [{ status: 404, data: { detail: ' ' } }, 'Fallback'],
    [{ status: 'PARSING_ERROR', data: '<html>' }, 'Fallback'],
    [{ status: 422, data: { detail: [{ msg: 'x' }] } }, 'Fallback'],
    [{ status: 500, data: null }, 'Fallback'],
    [{ status: 'FETCH_ERROR', error: 'down' }, 'Fallback'],
    [new Error('boom'), 'Fallback'],
    [undefined, 'Fallback'],
  ])('failureText(%o) is %s', (error, expected) => {
    expect(failureText(error, 'Fallback')).toBe(expected);
  });
});

import { ChevronDown } from 'lucide-react';
import type { ReactNode } from 'react';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { cn } from '../../kit/cn';

export interface FacetOption {
  value: string;
  label: string;
  count: number;
  icon?: ReactNode;
}

/**
 * A filter button: the chosen option's label (else the facet's own), highlighted while one is
 * chosen, disabled without options. The menu lists the options with their counts, led by a way
 * back to no choice while one is chosen.
 */
export function FacetMenu({
  label,
  options,
  value,
  onChange,
  clearLabel,
  align = 'start',
}: {
  label: string;
  options: readonly FacetOption[];
  value: string | null;
  onChange: (value: string | null) => void;
  clearLabel: string;
  align?: 'start' | 'end';
}) {
  const chosen = options.find((option) => option.value === value);
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          disabled={options.length === 0}
          className={cn(
            'inline-flex h-8 shrink-0 items-center gap-1.5 rounded border px-3 text-[0.8125rem] transition-colors hover:bg-accent disabled:pointer-events-none disabled:opacity-50',
            chosen && 'border-primary bg-primary-soft text-foreground',
          )}
        >
          {chosen?.label ?? label}
          <ChevronDown className="h-3.5 w-3.5 text-muted-foreground" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align={align} className="max-h-80 min-w-[12rem] overflow-y-auto">
        {chosen ? (
          <>
            <DropdownMenuItem onSelect={() => onChange(null)}>{clearLabel}</DropdownMenuItem>
            <DropdownMenuSeparator />
          </>
        ) : null}
        {options.map((option) => (
          <DropdownMenuItem key={option.value} onSelect={() => onChange(option.value)}>
            {option.icon}
            <span className="min-w-0 flex-1 truncate">{option.label}</span>
            <span className="ml-3 text-xs text-muted-foreground">{option.count}</span>
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

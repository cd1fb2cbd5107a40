// Screens raise toasts through this one function: toast.success / info / warning / error / loading;
// a loading toast turns into another kind when raised again with its id.
export { toast } from 'sonner';

<?php
declare(strict_types=1);

namespace Shop\Orders;

use Shop\Money\{Amount, Currency as Cur};
use function Shop\Support\format_amount;

#[\Attribute(\Attribute::TARGET_CLASS)]
final class Audited {}

enum Status: string implements \JsonSerializable
{
    case Open = 'open';
    case Paid = 'paid';

    public function label(): string
    {
        return match ($this) {
            self::Open => 'Open',
            self::Paid => 'Paid',
        };
    }

    public function jsonSerialize(): mixed { return $this->value; }
}

#[Audited]
readonly class Order
{
    public function __construct(
        public int $id,
        private Amount|int|null $total = null,
        protected ?Status $status = Status::Open,
        public array $lines = [],
    ) {}

    public function total(): (Amount&\Countable)|null
    {
        return $this->total?->add(...$this->lines) ?? throw new \LogicException('no total');
    }

    public static function fromArray(array $data): static
    {
        [$id, , $total] = $data;
        ['status' => $status] = $data;
        $make = static fn(int $x): int => $x ** 2 <=> 3;
        $data['count'] ??= count($data, mode: COUNT_RECURSIVE);
        return new static($id, $total, Status::from($status), array_map(strlen(...), $data));
    }
}

$order = new class(1) extends \ArrayObject {
    public const int LIMIT = 1_000;
};
echo $order::class, Order::{'fromArray'}([0x1F, 0b101, 0o17, 1.5e3])->total();
